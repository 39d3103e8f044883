// The lines of the order list: which package each order line prints, how
// many packages, the texts and the bar code. No drawing here.
import { makeDataBarLimitedBars, type DataBarLimitedBars } from './data-bar-limited';
import type { OrderPackageCandidate, OrderRecommendationRow, WeeklyCockpitRun } from '../lib/types';

export interface PrintedLine {
  drugName: string;
  quantityText: string;
  packageText: string;
  calculationText: string;
  // Null when the line has no bar code.
  barcode: DataBarLimitedBars | null;
}

export type PackageOverrides = ReadonlyMap<string, string>;

export const NO_CONVERSION_TEXT = '換算なし';
export const NO_BARCODE_TEXT = 'バーコードなし';

type PackageChoiceRow = Pick<OrderRecommendationRow, 'selectedPackage' | 'packageCandidates'>;

// With an override key, the candidate it names or else the selected package
// (never another candidate); without one, the selected package, the first
// preferred candidate or the first candidate.
export function choosePackage(order: PackageChoiceRow, overrideKey?: string | null): OrderPackageCandidate | null {
  if (overrideKey != null) {
    return order.packageCandidates.find((c) => c.packageKey === overrideKey) ?? order.selectedPackage ?? null;
  }
  return order.selectedPackage ?? order.packageCandidates.find((c) => c.preferred) ?? order.packageCandidates[0] ?? null;
}

const quantityFormat = new Intl.NumberFormat('ja-JP', { maximumFractionDigits: 2 });

// Japanese digit grouping, at most two decimals.
export function formatQuantity(value: number): string {
  return quantityFormat.format(value);
}

// Whole packages for the required quantity: the same ceiling the order
// computation uses, so the list and the weekly CSV agree. Null when the
// package cannot convert the quantity.
export function packageCount(requiredQuantity: number, pkg: OrderPackageCandidate | null): number | null {
  if (!pkg || !pkg.unitMatches || !(pkg.packageQuantity > 0)) return null;
  if (!(requiredQuantity > 0)) return 0;
  return Math.ceil(requiredQuantity / pkg.packageQuantity);
}

export function quantityText(count: number | null): string {
  return count === null ? NO_CONVERSION_TEXT : formatQuantity(count);
}

export function packageText(pkg: OrderPackageCandidate | null): string {
  if (!pkg) return '-';
  const parts: string[] = [];
  const form = (pkg.packageForm ?? '').trim();
  if (form) parts.push(form);
  if (pkg.packageUnitQuantity != null && pkg.packageUnitQuantity > 0 && pkg.packageUnitUnit) {
    parts.push(formatQuantity(pkg.packageUnitQuantity) + pkg.packageUnitUnit);
  }
  if (pkg.packageTotalQuantity != null && pkg.packageTotalQuantity > 0 && pkg.packageTotalUnit) {
    parts.push('総量 ' + formatQuantity(pkg.packageTotalQuantity) + pkg.packageTotalUnit);
  }
  if (parts.length > 0) return parts.join(' / ');
  return pkg.label || '-';
}

// The code printed for the chosen package. The row's own code belongs to its
// selected package, so it stands in only when that package was chosen:
// another package's text beside it could order the wrong product.
export function barcodeGtin(row: Pick<OrderRecommendationRow, 'selectedPackage' | 'salesPackageUnitCode'>, pkg: OrderPackageCandidate | null): string | null {
  if (!pkg) return null;
  if (pkg.salesPackageUnitCode != null) return pkg.salesPackageUnitCode;
  if (row.selectedPackage && row.selectedPackage.packageKey === pkg.packageKey) return row.salesPackageUnitCode ?? null;
  return null;
}

type PrintedRow = Pick<
  OrderRecommendationRow,
  'drugKey' | 'drugName' | 'requiredQuantity' | 'formula' | 'salesPackageUnitCode' | 'selectedPackage' | 'packageCandidates'
>;

// The next turn of the page's event loop: input and painting get their
// turn before long work goes on. A message is not held back the way a timer
// is.
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// Long work in slices: yields to the page once a slice has run `budget` ms.
export function taskSlices(budget = 30): () => Promise<void> {
  let start = performance.now();
  return async () => {
    if (performance.now() - start < budget) return;
    await nextTask();
    start = performance.now();
  };
}

export async function buildPrintedLines(
  rows: readonly PrintedRow[],
  packageOverrides: PackageOverrides = new Map(),
  showZeroRows = false,
): Promise<PrintedLine[]> {
  // Encoding a symbol takes about a millisecond: a list of a thousand lines
  // is encoded in slices, each code once.
  const symbols = new Map<string, DataBarLimitedBars | null>();
  const slice = taskSlices();
  const lines: PrintedLine[] = [];
  for (const row of rows) {
    if (!showZeroRows && !(row.requiredQuantity > 0)) continue;
    const pkg = choosePackage(row, packageOverrides.get(row.drugKey));
    const gtin = barcodeGtin(row, pkg);
    let barcode: DataBarLimitedBars | null = null;
    if (gtin !== null) {
      let symbol = symbols.get(gtin);
      if (symbol === undefined) {
        const made = await makeDataBarLimitedBars(gtin);
        symbol = made.ok ? { bars: made.bars, width: made.width } : null;
        symbols.set(gtin, symbol);
      }
      barcode = symbol;
    }
    lines.push({
      drugName: row.drugName || '名称未照合',
      quantityText: quantityText(packageCount(row.requiredQuantity, pkg)),
      packageText: packageText(pkg),
      calculationText: (row.formula ?? '').trim(),
      barcode,
    });
    await slice();
  }
  return lines;
}

export const NO_APPROVED_ORDER_TEXT = 'PDFに出力する承認済みの発注薬がありません。';

// What the order-list PDF of a run prints: the approved orders in run order,
// and each drug's chosen package key over all of the run's rows.
export function orderListInput(run: Pick<WeeklyCockpitRun, 'rows'>): {
  rows: OrderRecommendationRow[];
  packageOverrides: Map<string, string>;
} {
  const packageOverrides = new Map<string, string>();
  for (const row of run.rows) {
    const key = row.decision.selectedPackageKey;
    if (key) packageOverrides.set(row.order.drugKey, key);
  }
  return { rows: run.rows.filter((row) => row.decision.status === 'approved').map((row) => row.order), packageOverrides };
}
