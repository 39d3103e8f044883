// Dead-stock candidates for the marketplace: drugs whose stock sits idle,
// found from the saved dispensing events and the run's stock snapshot.
import { daysAfter, daysFromTo, formatLocalDate, localMidnight, monthsBefore, parseLocalDate } from './localDates';
import type {
  DeadStockCandidateCsvRow,
  ReceiptDatasetEvents,
  StockItem,
  StockSnapshotItems,
  StoredInventoryEvent,
} from './records';

export type DeadStockLevel = 'high' | 'medium' | 'low';

export interface DeadStockCandidate {
  medicineCode: string;
  medicineName: string;
  standard: string;
  unit: string;
  lastUsedOn: string;
  daysSinceLastUsed: number;
  monthlyAverageQuantity: number;
  recent3MonthQuantity: number;
  predictedNextUseOn: string;
  daysOverdue: number;
  currentStockQuantity: number | null;
  stockTurnoverMonths: number | null;
  estimatedSurplusQuantity: number | null;
  riskLevel: DeadStockLevel;
  candidateReason: string;
  frequentlyUsedRecentMonth: boolean;
  stockMatched: boolean;
  lastUsed180DaysOrMore: boolean;
  stockTurnover6MonthsOrMore: boolean;
  recommendationLevel: DeadStockLevel;
}

export interface DeadStockFilters {
  excludeFrequentlyUsedRecentMonth: boolean;
  stockMatchedOnly: boolean;
  lastUsed180DaysOrMoreOnly: boolean;
  stockTurnover6MonthsOrMoreOnly: boolean;
  includeLowRecommendation: boolean;
}

export const DEFAULT_DEAD_STOCK_FILTERS: Readonly<DeadStockFilters> = Object.freeze({
  excludeFrequentlyUsedRecentMonth: true,
  stockMatchedOnly: false,
  lastUsed180DaysOrMoreOnly: false,
  stockTurnover6MonthsOrMoreOnly: false,
  includeLowRecommendation: false,
});

export const MARKET_SOURCE_ID = 'tavrel_orrin';

const NO_REASON_TEXT = '使用間隔と現在庫から確認候補にしました';
const SINGLE_USE_INTERVAL_DAYS = 90;

// Whole numbers as digits, anything else with at most two decimals.
export function formatCsvNumber(value: number | null | undefined): string {
  if (value == null || !Number.isFinite(value)) return '';
  const whole = Math.round(value);
  if (Math.abs(value - whole) <= 0.0001) return String(whole === 0 ? 0 : whole);
  return value.toFixed(2).replace(/0+$/, '').replace(/\.$/, '');
}

const RECEIPT_MONTH_PATTERN = /^(\d{4})-?(\d{2})$/;

// The day an event counts on: its dispensing date, else the 15th of its
// claims month; null when it has neither.
export function eventDate(event: Pick<StoredInventoryEvent, 'dispensingDate' | 'receiptMonth'>): Date | null {
  const dispensed = parseLocalDate(event.dispensingDate);
  if (dispensed) return dispensed;
  const m = typeof event.receiptMonth === 'string' ? RECEIPT_MONTH_PATTERN.exec(event.receiptMonth) : null;
  return m ? localMidnight(Number(m[1]), Number(m[2]), 15) : null;
}

function eventQuantity(event: StoredInventoryEvent): number {
  const q = event.dispensedQuantity;
  if (typeof q !== 'number') return 1;
  return q < 0 ? 0 : q;
}

const text = (value: unknown): string => (value == null ? '' : String(value));

function eventIdentity(datasetId: string, event: StoredInventoryEvent): string {
  if (event.eventIdentityKey) return event.eventIdentityKey;
  return [datasetId, event.eventDedupKey, event.dispensingDate, event.dispensedQuantity, event.daysSupply]
    .map(text)
    .join(':');
}

// Every event once, oldest dataset first; a later dataset's copy of an event
// replaces the content but keeps the first copy's place.
export function collectEvents(datasets: readonly ReceiptDatasetEvents[]): StoredInventoryEvent[] {
  const ordered = [...datasets].sort((a, b) => (a.generatedAt < b.generatedAt ? -1 : a.generatedAt > b.generatedAt ? 1 : 0));
  const events: StoredInventoryEvent[] = [];
  const placeOf = new Map<string, number>();
  for (const dataset of ordered) {
    for (const event of dataset.inventoryEvents) {
      const identity = eventIdentity(dataset.id, event);
      const place = placeOf.get(identity);
      if (place === undefined) {
        placeOf.set(identity, events.length);
        events.push(event);
      } else {
        events[place] = event;
      }
    }
  }
  return events;
}

interface DatedEvent {
  date: Date;
  day: string;
  quantity: number;
}

interface DrugGroup {
  drugCode: string;
  drugName: string;
  unit: string;
  yjCodes: string[];
  events: StoredInventoryEvent[];
}

const characterCount = (s: string) => Array.from(s).length;
const nameKey = (name: string) => name.replace(/\s+/g, '').toUpperCase();
const codeKey = (code: string | null | undefined) => (code ?? '').replace(/[^0-9A-Za-z]/g, '').toUpperCase();

function groupKey(event: StoredInventoryEvent): string {
  const yj = (event.yjCodes?.[0] ?? '').trim();
  if (yj) return yj;
  if (event.drugCode) return event.drugCode;
  return nameKey(event.drugName ?? '');
}

export function groupByDrug(events: readonly StoredInventoryEvent[]): DrugGroup[] {
  const groups = new Map<string, DrugGroup>();
  for (const event of events) {
    const key = groupKey(event);
    const name = event.drugName || event.drugCode || '';
    let group = groups.get(key);
    if (!group) {
      group = { drugCode: event.drugCode ?? '', drugName: name, unit: event.unit ?? '', yjCodes: [], events: [] };
      groups.set(key, group);
    } else {
      if (characterCount(name) > characterCount(group.drugName)) group.drugName = name;
      if (!group.unit) group.unit = event.unit ?? '';
    }
    for (const raw of event.yjCodes ?? []) {
      const yj = raw.trim();
      if (yj && !group.yjCodes.includes(yj)) group.yjCodes.push(yj);
    }
    group.events.push(event);
  }
  return [...groups.values()];
}

// Stock units compared loosely: " mL", "ML" and "ｍｌ" are one unit.
export function stockUnitKey(unit: string): string {
  return (unit ?? '').trim().toLowerCase().replace('ｍｌ', 'ml');
}

// The group's stock: the matching items that share the first match's unit, summed.
export function matchStockItem(
  group: Pick<DrugGroup, 'drugCode' | 'drugName' | 'yjCodes'>,
  snapshot: StockSnapshotItems | null,
): StockItem | null {
  if (!snapshot) return null;
  const yjCodes = new Set(group.yjCodes.map(codeKey).filter(Boolean));
  const drugCode = codeKey(group.drugCode);
  const name = nameKey(group.drugName);
  const matches = snapshot.items.filter((item) => {
    const yj = codeKey(item.yjCode);
    if (yj && yjCodes.has(yj)) return true;
    const receipt = codeKey(item.receiptCode);
    if (receipt && receipt === drugCode) return true;
    return name !== '' && name === nameKey(item.drugName ?? '');
  });
  if (matches.length === 0) return null;
  const unit = stockUnitKey(matches[0].stockUnit);
  let total = 0;
  for (const item of matches) if (stockUnitKey(item.stockUnit) === unit) total += item.currentStockQuantity;
  return { ...matches[0], currentStockQuantity: total };
}

const RISK_ORDER: Record<DeadStockLevel, number> = { high: 0, medium: 1, low: 2 };

function sumQuantity(events: readonly DatedEvent[], from: Date, to?: Date): number {
  let total = 0;
  for (const e of events) if (e.date >= from && (to === undefined || e.date <= to)) total += e.quantity;
  return total;
}

export function buildMarketCandidates(
  datasets: readonly ReceiptDatasetEvents[],
  snapshot: StockSnapshotItems | null,
  now: Date = new Date(),
): DeadStockCandidate[] {
  // Parsing each distinct date text once keeps a year of events cheap.
  const dates = new Map<string, Date | null>();
  const dateOf = (event: StoredInventoryEvent): Date | null => {
    const key = `${event.dispensingDate ?? ''}|${event.receiptMonth ?? ''}`;
    let date = dates.get(key);
    if (date === undefined) {
      date = eventDate(event);
      dates.set(key, date);
    }
    return date;
  };

  const groups = groupByDrug(collectEvents(datasets))
    .map((group) => {
      const dated: DatedEvent[] = [];
      for (const event of group.events) {
        const date = dateOf(event);
        if (date) dated.push({ date, day: formatLocalDate(date), quantity: eventQuantity(event) });
      }
      dated.sort((a, b) => a.date.getTime() - b.date.getTime());
      return { group, dated };
    })
    .filter(({ dated }) => dated.length > 0);

  let newest: Date | null = null;
  for (const { dated } of groups) {
    const last = dated[dated.length - 1].date;
    if (!newest || last > newest) newest = last;
  }
  const newestDataDate = newest ?? now;

  const twelveMonthsBack = monthsBefore(now, 12);
  const sixMonthsBack = monthsBefore(now, 6);
  const threeMonthsBack = monthsBefore(now, 3);
  const recentFrom = daysAfter(newestDataDate, -30);

  const candidates: DeadStockCandidate[] = [];
  for (const { group, dated } of groups) {
    if (!dated.some((e) => e.date >= twelveMonthsBack && e.date <= now)) continue;
    const latest = dated[dated.length - 1].date;
    const daysSinceLastUsed = daysFromTo(latest, now);
    const recent3MonthQuantity = sumQuantity(dated, threeMonthsBack);
    const sixMonthQuantity = sumQuantity(dated, sixMonthsBack);
    const monthlyAverageQuantity = sumQuantity(dated, twelveMonthsBack, now) / 12;

    const recentDays = new Set(dated.filter((e) => e.date >= recentFrom && e.date <= newestDataDate).map((e) => e.day));
    const frequentlyUsedRecentMonth = recentDays.size >= 2;

    const distinct: Date[] = [];
    let previousDay = '';
    for (const e of dated) {
      if (e.day !== previousDay) distinct.push(e.date);
      previousDay = e.day;
    }
    const meanIntervalDays =
      distinct.length < 2
        ? SINGLE_USE_INTERVAL_DAYS
        : Math.max(1, Math.floor(daysFromTo(distinct[0], distinct[distinct.length - 1]) / (distinct.length - 1) + 0.5));
    const predictedNextUse = daysAfter(latest, meanIntervalDays);
    const daysOverdue = daysFromTo(predictedNextUse, now);

    const stockItem = matchStockItem(group, snapshot);
    const stock = stockItem ? stockItem.currentStockQuantity : null;
    const stockTurnoverMonths = stock !== null && monthlyAverageQuantity > 0 ? stock / monthlyAverageQuantity : null;
    const estimatedSurplusQuantity =
      stock !== null ? Math.max(0, stock - Math.max(recent3MonthQuantity, monthlyAverageQuantity * 3)) : null;
    const turnoverAtLeast = (months: number) => stockTurnoverMonths !== null && stockTurnoverMonths >= months;
    const surplus = estimatedSurplusQuantity ?? 0;

    const longIdle = daysSinceLastUsed >= 90 && recent3MonthQuantity === 0 && daysOverdue >= 30;
    const heavyStock =
      stock !== null &&
      stock > 0 &&
      (recent3MonthQuantity === 0 || turnoverAtLeast(6) || (surplus > 0 && daysSinceLastUsed >= 60));
    if (!longIdle && !heavyStock) continue;

    const reasons: string[] = [];
    if (daysSinceLastUsed >= 90) reasons.push(`最終使用から${daysSinceLastUsed}日経過`);
    if (recent3MonthQuantity === 0) reasons.push('直近3か月使用なし');
    if (daysOverdue >= 30) reasons.push(`次回使用予想から${daysOverdue}日超過`);
    if (turnoverAtLeast(6)) reasons.push(`現在庫が月平均使用量の${formatCsvNumber(stockTurnoverMonths)}か月分`);
    if (surplus > 0) reasons.push(`推定余剰${formatCsvNumber(surplus)}${group.unit}`);
    if (frequentlyUsedRecentMonth) reasons.push(`直近30日で${recentDays.size}日処方あり`);

    const riskLevel: DeadStockLevel =
      sixMonthQuantity === 0 || daysSinceLastUsed >= 180 || daysOverdue >= 90 || turnoverAtLeast(12)
        ? 'high'
        : recent3MonthQuantity === 0 || daysSinceLastUsed >= 90 || daysOverdue >= 30 || turnoverAtLeast(6)
          ? 'medium'
          : 'low';
    const idleWithStock = stockItem !== null && recent3MonthQuantity === 0;
    const recommendationLevel: DeadStockLevel =
      idleWithStock && (daysSinceLastUsed >= 180 || turnoverAtLeast(6))
        ? 'high'
        : idleWithStock && (daysSinceLastUsed >= 90 || turnoverAtLeast(3))
          ? 'medium'
          : 'low';

    candidates.push({
      medicineCode: group.drugCode,
      medicineName: group.drugName,
      standard: '',
      unit: group.unit,
      lastUsedOn: formatLocalDate(latest),
      daysSinceLastUsed,
      monthlyAverageQuantity,
      recent3MonthQuantity,
      predictedNextUseOn: formatLocalDate(predictedNextUse),
      daysOverdue,
      currentStockQuantity: stock,
      stockTurnoverMonths,
      estimatedSurplusQuantity,
      riskLevel,
      candidateReason: reasons.length > 0 ? reasons.join(' / ') : NO_REASON_TEXT,
      frequentlyUsedRecentMonth,
      stockMatched: stockItem !== null,
      lastUsed180DaysOrMore: daysSinceLastUsed >= 180,
      stockTurnover6MonthsOrMore: turnoverAtLeast(6),
      recommendationLevel,
    });
  }
  // Array sort is stable, so ties keep the group order.
  return candidates.sort(
    (a, b) => RISK_ORDER[a.riskLevel] - RISK_ORDER[b.riskLevel] || b.daysSinceLastUsed - a.daysSinceLastUsed,
  );
}

export function filterMarketCandidates(
  candidates: readonly DeadStockCandidate[],
  filters: Readonly<DeadStockFilters> = DEFAULT_DEAD_STOCK_FILTERS,
): DeadStockCandidate[] {
  return candidates.filter(
    (c) =>
      !(filters.excludeFrequentlyUsedRecentMonth && c.frequentlyUsedRecentMonth) &&
      !(filters.stockMatchedOnly && !c.stockMatched) &&
      !(filters.lastUsed180DaysOrMoreOnly && !c.lastUsed180DaysOrMore) &&
      !(filters.stockTurnover6MonthsOrMoreOnly && !c.stockTurnover6MonthsOrMore) &&
      !(!filters.includeLowRecommendation && c.recommendationLevel === 'low'),
  );
}

export function toDeadStockCsvRows(candidates: readonly DeadStockCandidate[]): DeadStockCandidateCsvRow[] {
  return candidates.map((c) => ({
    medicineCode: c.medicineCode,
    medicineName: c.medicineName,
    standard: '',
    unit: c.unit,
    lastUsedOn: c.lastUsedOn,
    daysSinceLastUsed: String(c.daysSinceLastUsed),
    monthlyAverageQuantity: formatCsvNumber(c.monthlyAverageQuantity),
    recent3MonthQuantity: formatCsvNumber(c.recent3MonthQuantity),
    predictedNextUseOn: c.predictedNextUseOn ?? '',
    daysOverdue: String(c.daysOverdue),
    currentStockQuantity: formatCsvNumber(c.currentStockQuantity),
    stockTurnoverMonths: formatCsvNumber(c.stockTurnoverMonths),
    estimatedSurplusQuantity: formatCsvNumber(c.estimatedSurplusQuantity),
    riskLevel: c.riskLevel,
    candidateReason: c.candidateReason,
    source: MARKET_SOURCE_ID,
  }));
}

export const DEAD_STOCK_LOAD_FAILED_TEXT = '過剰在庫候補を読み込めませんでした。';

// The panel's computation: read the reusable datasets and the run's stock
// snapshot together, then build and filter. The readers are the command
// wrappers; a failure rejects with what the failing read rejected with.
export async function loadDeadStockCandidates(input: {
  datasets: readonly { id: string; reusableForPrediction: boolean }[];
  stockSnapshotId: string;
  readDataset: (id: string) => Promise<ReceiptDatasetEvents>;
  readSnapshot: (id: string) => Promise<StockSnapshotItems>;
  now?: Date;
}): Promise<DeadStockCandidate[]> {
  const ids = input.datasets.filter((d) => d.reusableForPrediction).map((d) => d.id);
  const [snapshot, ...datasets] = await Promise.all([
    input.readSnapshot(input.stockSnapshotId),
    ...ids.map((id) => input.readDataset(id)),
  ]);
  return filterMarketCandidates(
    buildMarketCandidates(datasets as ReceiptDatasetEvents[], snapshot as StockSnapshotItems, input.now ?? new Date()),
    DEFAULT_DEAD_STOCK_FILTERS,
  );
}
