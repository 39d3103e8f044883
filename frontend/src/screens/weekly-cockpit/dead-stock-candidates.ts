// Dead-stock candidates for the marketplace: drugs whose stock sits idle,
// found from the saved dispensing events and the run's stock snapshot.
import { formatCount } from '../../lib/format';
import { daysAfter, daysFromTo, formatLocalDate, localMidnight, monthsBefore, parseLocalDate } from '../../lib/local-date';
import { UNREADABLE_TEXT } from '../../lib/stored-read';
import type {
  DeadStockCandidateCsvRow,
  DeadStockDrug,
  DeadStockEvent,
  DeadStockEventColumns,
  DeadStockEvents,
  ReceiptDatasetEvents,
  StockItem,
  StockSnapshotItems,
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
export function eventDate(event: Pick<DeadStockEvent, 'dispensingDate' | 'receiptMonth'>): Date | null {
  const dispensed = parseLocalDate(event.dispensingDate);
  if (dispensed) return dispensed;
  const m = typeof event.receiptMonth === 'string' ? RECEIPT_MONTH_PATTERN.exec(event.receiptMonth) : null;
  return m ? localMidnight(Number(m[1]), Number(m[2]), 15) : null;
}

const text = (value: unknown): string => (value == null ? '' : String(value));

// The events as get_dead_stock_events sends them (DeadStockEvents): value
// lists per dataset, drugs, dispensing dates and claims months given by
// position. Datasets read in full are put in the same form.
export function eventTableOf(datasets: readonly ReceiptDatasetEvents[]): DeadStockEvents {
  const table: DeadStockEvents = { drugs: [], dispensingDates: [], receiptMonths: [], datasets: [] };
  const positionIn = <T,>(list: T[], positions: Map<string, number>, key: string, value: () => T) => {
    let position = positions.get(key);
    if (position === undefined) {
      position = list.length;
      positions.set(key, position);
      list.push(value());
    }
    return position;
  };
  const drugAt = new Map<string, number>();
  const dateAt = new Map<string, number>();
  const monthAt = new Map<string, number>();
  for (const dataset of datasets) {
    const columns: DeadStockEventColumns = {
      id: dataset.id,
      generatedAt: dataset.generatedAt,
      eventIdentityKey: [],
      eventDedupKey: [],
      dispensingDate: [],
      receiptMonth: [],
      drug: [],
      dispensedQuantity: [],
      daysSupply: [],
    };
    dataset.inventoryEvents.forEach((e, position) => {
      columns.eventIdentityKey.push(e.eventIdentityKey);
      // A dedup key is read only where the identity key is empty.
      if (!e.eventIdentityKey) columns.eventDedupKey.push([position, e.eventDedupKey]);
      columns.dispensingDate.push(positionIn(table.dispensingDates, dateAt, JSON.stringify(e.dispensingDate ?? null), () => e.dispensingDate));
      columns.receiptMonth.push(positionIn(table.receiptMonths, monthAt, JSON.stringify(e.receiptMonth ?? null), () => e.receiptMonth));
      const drug = { drugCode: e.drugCode, drugName: e.drugName, unit: e.unit, yjCodes: e.yjCodes };
      columns.drug.push(positionIn(table.drugs, drugAt, JSON.stringify([e.drugCode, e.drugName, e.unit, e.yjCodes]), () => drug));
      columns.dispensedQuantity.push(e.dispensedQuantity);
      columns.daysSupply.push(e.daysSupply);
    });
    table.datasets.push(columns);
  }
  return table;
}

// The events of a table, each once: the dataset (in generatedAt order) and
// the position in it of each, in the order first met.
export interface CollectedEvents {
  datasets: DeadStockEventColumns[];
  dataset: Int32Array;
  position: Int32Array;
}

// Every event once, oldest dataset first; a later dataset's copy of an event
// replaces the content but keeps the first copy's place. An event is its
// identity key, else the dataset's id and some of its values. A digest key
// sent as a number can equal neither a text key (digests are always sent as
// numbers) nor a dataset-bound identity (those hold ":").
export function collectEvents(table: DeadStockEvents): CollectedEvents {
  const datasets = [...table.datasets].sort((a, b) => (a.generatedAt < b.generatedAt ? -1 : a.generatedAt > b.generatedAt ? 1 : 0));
  let total = 0;
  let numbers = 0;
  for (const d of datasets) {
    total += d.eventIdentityKey.length;
    for (const key of d.eventIdentityKey) if (typeof key === 'number' && key >= numbers) numbers = key + 1;
  }
  const placeOfNumber = new Int32Array(numbers).fill(-1);
  const placeOfText = new Map<string, number>();
  const dataset = new Int32Array(total);
  const position = new Int32Array(total);
  let count = 0;
  datasets.forEach((d, k) => {
    const dedupKeys = new Map(d.eventDedupKey);
    d.eventIdentityKey.forEach((key, i) => {
      let place: number | undefined;
      if (typeof key === 'number') {
        place = placeOfNumber[key];
        if (place < 0) placeOfNumber[key] = count;
      } else {
        const identity =
          key ||
          [d.id, dedupKeys.get(i), table.dispensingDates[d.dispensingDate[i]], d.dispensedQuantity[i], d.daysSupply[i]]
            .map(text)
            .join(':');
        place = placeOfText.get(identity);
        if (place === undefined) placeOfText.set(identity, count);
      }
      if (place === undefined || place < 0) place = count++;
      dataset[place] = k;
      position[place] = i;
    });
  });
  return { datasets, dataset: dataset.subarray(0, count), position: position.subarray(0, count) };
}

interface EventDay {
  date: Date;
  time: number;
  day: string;
}

interface DrugGroup {
  drugCode: string;
  drugName: string;
  unit: string;
  yjCodes: string[];
  // The group's dated events: slots start to end of DatedEvents.
  start: number;
  end: number;
}

// The dated events of every group side by side in flat columns, each group's
// in order of day (one day's events in collected order): a year of events
// as objects, sorted group by group, spent most of the computation on
// allocation and comparisons.
interface DatedEvents {
  days: EventDay[];
  day: Int32Array; // slot → index into days
  quantity: Float64Array;
}

const characterCount = (s: string) => Array.from(s).length;
const nameKey = (name: string) => name.replace(/\s+/g, '').toUpperCase();
const codeKey = (code: string | null | undefined) => (code ?? '').replace(/[^0-9A-Za-z]/g, '').toUpperCase();

function groupKey(drug: DeadStockDrug): string {
  const yj = (drug.yjCodes?.[0] ?? '').trim();
  if (yj) return yj;
  if (drug.drugCode) return drug.drugCode;
  return nameKey(drug.drugName ?? '');
}

// The collected events by drug, in the order the drugs are first met, each
// group's dated events in day order, one day's in collected order. A group
// takes its first event's code, name and unit; a later event's longer name
// replaces the name, its unit fills an empty one, its YJ codes are added.
// Those steps depend on the drug values only, so each set of them counts
// once, where first met.
function groupByDrug(table: DeadStockEvents, events: CollectedEvents): { groups: DrugGroup[]; dated: DatedEvents } {
  // Parsing and writing each distinct date once keeps a year of events cheap:
  // the dispensing date when it is one, else the claims month (eventDate).
  const days: EventDay[] = [];
  const dayIndex = (date: Date | null) => {
    if (!date) return -1;
    days.push({ date, time: date.getTime(), day: formatLocalDate(date) });
    return days.length - 1;
  };
  // Typed lookups by position (-2: not met yet): arrays filled at scattered
  // positions turn into slow dictionaries.
  const byDispensingDate = new Int32Array(table.dispensingDates.length).fill(-2);
  const byReceiptMonth = new Int32Array(table.receiptMonths.length).fill(-2);
  const dayOf = (dateAt: number, monthAt: number): number => {
    let dispensed = byDispensingDate[dateAt];
    if (dispensed === -2) {
      dispensed = byDispensingDate[dateAt] = dayIndex(parseLocalDate(table.dispensingDates[dateAt]));
    }
    if (dispensed >= 0) return dispensed;
    let month = byReceiptMonth[monthAt];
    if (month === -2) {
      month = byReceiptMonth[monthAt] = dayIndex(eventDate({ dispensingDate: null, receiptMonth: table.receiptMonths[monthAt] }));
    }
    return month;
  };

  const count = events.dataset.length;
  const eventGroup = new Int32Array(count);
  const eventDay = new Int32Array(count);
  const eventQuantity = new Float64Array(count);
  const groups: DrugGroup[] = [];
  const groupAt = new Map<string, number>();
  const groupOfDrug = new Int32Array(table.drugs.length).fill(-1);
  for (let e = 0; e < count; e++) {
    const d = events.datasets[events.dataset[e]];
    const i = events.position[e];
    const drugAt = d.drug[i];
    let g: number | undefined = groupOfDrug[drugAt];
    if (g < 0) {
      const drug = table.drugs[drugAt];
      const key = groupKey(drug);
      const name = drug.drugName || drug.drugCode || '';
      g = groupAt.get(key);
      if (g === undefined) {
        g = groups.length;
        groups.push({ drugCode: drug.drugCode ?? '', drugName: name, unit: drug.unit ?? '', yjCodes: [], start: 0, end: 0 });
        groupAt.set(key, g);
      } else {
        const group = groups[g];
        if (name !== group.drugName && characterCount(name) > characterCount(group.drugName)) group.drugName = name;
        if (!group.unit) group.unit = drug.unit ?? '';
      }
      const group = groups[g];
      for (const raw of drug.yjCodes ?? []) {
        const yj = raw.trim();
        if (yj && !group.yjCodes.includes(yj)) group.yjCodes.push(yj);
      }
      groupOfDrug[drugAt] = g;
    }
    eventGroup[e] = g;
    eventDay[e] = dayOf(d.dispensingDate[i], d.receiptMonth[i]);
    // A missing quantity counts as 1, a negative one as 0.
    const q = d.dispensedQuantity[i];
    eventQuantity[e] = typeof q !== 'number' ? 1 : q < 0 ? 0 : q;
  }

  // Two stable counting sorts: by the day's time (days of one time share a
  // rank), then by group.
  const times = [...new Set(days.map((d) => d.time))].sort((a, b) => a - b);
  const rankOfTime = new Map(times.map((t, rank) => [t, rank]));
  const rankOfDay = Int32Array.from(days, (d) => rankOfTime.get(d.time) as number);
  const byRank = new Int32Array(times.length + 1);
  for (let e = 0; e < count; e++) if (eventDay[e] >= 0) byRank[rankOfDay[eventDay[e]] + 1] += 1;
  for (let r = 1; r < byRank.length; r++) byRank[r] += byRank[r - 1];
  const inDayOrder = new Int32Array(byRank[byRank.length - 1]);
  for (let e = 0; e < count; e++) if (eventDay[e] >= 0) inDayOrder[byRank[rankOfDay[eventDay[e]]]++] = e;

  for (const e of inDayOrder) groups[eventGroup[e]].end += 1;
  let slots = 0;
  for (const group of groups) {
    group.start = slots;
    slots += group.end;
    group.end = group.start;
  }
  const dated: DatedEvents = { days, day: new Int32Array(slots), quantity: new Float64Array(slots) };
  for (const e of inDayOrder) {
    const group = groups[eventGroup[e]];
    dated.day[group.end] = eventDay[e];
    dated.quantity[group.end] = eventQuantity[e];
    group.end += 1;
  }
  return { groups, dated };
}

// Stock units compared loosely: " mL", "ML" and "ｍｌ" are one unit.
export function stockUnitKey(unit: string): string {
  return (unit ?? '').trim().toLowerCase().replace('ｍｌ', 'ml');
}

// The snapshot's items by each key they can match on (positions in snapshot
// order), built once for all groups: a year of drugs against a full stock
// list would otherwise compare every pair.
export interface StockIndex {
  items: readonly StockItem[];
  byYjCode: Map<string, number[]>;
  byReceiptCode: Map<string, number[]>;
  byName: Map<string, number[]>;
}

export function indexStockItems(snapshot: StockSnapshotItems): StockIndex {
  const index: StockIndex = { items: snapshot.items, byYjCode: new Map(), byReceiptCode: new Map(), byName: new Map() };
  const add = (map: Map<string, number[]>, key: string, position: number) => {
    if (!key) return;
    const positions = map.get(key);
    if (positions) positions.push(position);
    else map.set(key, [position]);
  };
  snapshot.items.forEach((item, position) => {
    add(index.byYjCode, codeKey(item.yjCode), position);
    add(index.byReceiptCode, codeKey(item.receiptCode), position);
    add(index.byName, nameKey(item.drugName ?? ''), position);
  });
  return index;
}

// The group's stock: the matching items that share the first match's unit,
// summed. An item matches on a YJ code of the group, on the group's claims
// code, or on its name.
export function matchStockItem(
  group: Pick<DrugGroup, 'drugCode' | 'drugName' | 'yjCodes'>,
  snapshot: StockSnapshotItems | null,
  index: StockIndex | null = snapshot && indexStockItems(snapshot),
): StockItem | null {
  if (!index) return null;
  const positions = new Set<number>();
  const take = (found: number[] | undefined) => found?.forEach((p) => positions.add(p));
  for (const yj of group.yjCodes) take(index.byYjCode.get(codeKey(yj)));
  take(index.byReceiptCode.get(codeKey(group.drugCode)));
  take(index.byName.get(nameKey(group.drugName)));
  if (positions.size === 0) return null;
  const matches = [...positions].sort((a, b) => a - b).map((p) => index.items[p]);
  const unit = stockUnitKey(matches[0].stockUnit);
  let total = 0;
  for (const item of matches) if (stockUnitKey(item.stockUnit) === unit) total += item.currentStockQuantity;
  return { ...matches[0], currentStockQuantity: total };
}

const RISK_ORDER: Record<DeadStockLevel, number> = { high: 0, medium: 1, low: 2 };

// The group's quantity on days from `from` (to `to`, when given).
function sumQuantity(group: DrugGroup, dated: DatedEvents, from: Date, to?: Date): number {
  const start = from.getTime();
  const end = to === undefined ? Infinity : to.getTime();
  let total = 0;
  for (let slot = group.start; slot < group.end; slot++) {
    const time = dated.days[dated.day[slot]].time;
    if (time >= start && time <= end) total += dated.quantity[slot];
  }
  return total;
}

export function buildMarketCandidates(
  datasets: readonly ReceiptDatasetEvents[],
  snapshot: StockSnapshotItems | null,
  now: Date = new Date(),
): DeadStockCandidate[] {
  return candidatesFromTable(eventTableOf(datasets), snapshot, now);
}

// The candidates of the events as get_dead_stock_events sends them.
export function candidatesFromTable(
  table: DeadStockEvents,
  snapshot: StockSnapshotItems | null,
  now: Date = new Date(),
): DeadStockCandidate[] {
  const { groups: allGroups, dated } = groupByDrug(table, collectEvents(table));
  const groups = allGroups.filter((group) => group.end > group.start);
  const dayAt = (slot: number) => dated.days[dated.day[slot]];
  const stockIndex = snapshot && indexStockItems(snapshot);

  let newest: Date | null = null;
  for (const group of groups) {
    const last = dayAt(group.end - 1).date;
    if (!newest || last > newest) newest = last;
  }
  const newestDataDate = newest ?? now;

  const twelveMonthsBack = monthsBefore(now, 12);
  const sixMonthsBack = monthsBefore(now, 6);
  const threeMonthsBack = monthsBefore(now, 3);
  const recentFrom = daysAfter(newestDataDate, -30);

  const candidates: DeadStockCandidate[] = [];
  for (const group of groups) {
    let usedInYear = false;
    for (let slot = group.start; slot < group.end && !usedInYear; slot++) {
      const time = dayAt(slot).time;
      usedInYear = time >= twelveMonthsBack.getTime() && time <= now.getTime();
    }
    if (!usedInYear) continue;
    const latest = dayAt(group.end - 1).date;
    const daysSinceLastUsed = daysFromTo(latest, now);
    const recent3MonthQuantity = sumQuantity(group, dated, threeMonthsBack);
    const sixMonthQuantity = sumQuantity(group, dated, sixMonthsBack);
    const monthlyAverageQuantity = sumQuantity(group, dated, twelveMonthsBack, now) / 12;

    const recentDays = new Set<string>();
    const distinct: Date[] = [];
    let previousDay = '';
    for (let slot = group.start; slot < group.end; slot++) {
      const when = dayAt(slot);
      if (when.time >= recentFrom.getTime() && when.time <= newestDataDate.getTime()) recentDays.add(when.day);
      if (when.day !== previousDay) distinct.push(when.date);
      previousDay = when.day;
    }
    const frequentlyUsedRecentMonth = recentDays.size >= 2;
    const meanIntervalDays =
      distinct.length < 2
        ? SINGLE_USE_INTERVAL_DAYS
        : Math.max(1, Math.floor(daysFromTo(distinct[0], distinct[distinct.length - 1]) / (distinct.length - 1) + 0.5));
    const predictedNextUse = daysAfter(latest, meanIntervalDays);
    const daysOverdue = daysFromTo(predictedNextUse, now);

    const stockItem = matchStockItem(group, snapshot, stockIndex);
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

// Where the box's computation stands: under way, done with the candidates it
// found, or failed with why.
export type DeadStockComputation =
  | { state: 'computing' }
  | { state: 'found'; candidates: DeadStockCandidate[] }
  | { state: 'failed'; message: string };

// The box's line about the candidates; null when the computation failed,
// whose message is then all the box says: a count there would claim that the
// stock was checked.
export function deadStockCountText(computation: DeadStockComputation, datasetsUnreadable: boolean): string | null {
  if (datasetsUnreadable) return `保存済み加工データを${UNREADABLE_TEXT}。確認候補は抽出していません。`;
  switch (computation.state) {
    case 'computing':
      return '確認候補を抽出しています。';
    case 'failed':
      return null;
    case 'found':
      return `現在庫と使用実績から確認候補を${formatCount(computation.candidates.length)}件抽出しました。自動送信・自動出品はしません。`;
  }
}

// The panel's computation: read the reusable datasets' events and the run's
// stock snapshot together, then build and filter. The readers are the
// command wrappers; a failure rejects with what the failing read rejected
// with. When `wanted` says, once the reads are in, that the result is no
// longer wanted (a newer computation has begun), nothing is computed and
// null is answered.
export async function loadDeadStockCandidates(input: {
  datasets: readonly { id: string; reusableForPrediction: boolean }[];
  stockSnapshotId: string;
  readEvents: (datasetIds: string[]) => Promise<DeadStockEvents>;
  readSnapshot: (id: string) => Promise<StockSnapshotItems>;
  now?: Date;
  wanted?: () => boolean;
}): Promise<DeadStockCandidate[] | null> {
  const ids = input.datasets.filter((d) => d.reusableForPrediction).map((d) => d.id);
  const none: DeadStockEvents = { drugs: [], dispensingDates: [], receiptMonths: [], datasets: [] };
  const [snapshot, events] = await Promise.all([
    input.readSnapshot(input.stockSnapshotId),
    ids.length > 0 ? input.readEvents(ids) : none,
  ]);
  if (input.wanted && !input.wanted()) return null;
  return filterMarketCandidates(candidatesFromTable(events, snapshot, input.now ?? new Date()), DEFAULT_DEAD_STOCK_FILTERS);
}
