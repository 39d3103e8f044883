// The five figures at the top of the cockpit: data in use, newest stock,
// last run, data quality and the check of the previous prediction.
import { UNREADABLE_TEXT } from '../../lib/stored-read';
import type { ReceiptDatasetSummary, StockSnapshotSummary, WeeklyCockpitRun } from '../../lib/types';
import { cn } from '../../ui/cn';
import { Tile } from '../tile';
import {
  ALL_READ,
  dataQualityTile,
  datasetTile,
  forecastReviewTile,
  lastRunTile,
  shownTile,
  stockTile,
  type TileValue,
  type UnreadableLists,
} from './cockpit-texts';
import { ValueParts } from './value-parts';

// A warning value is amber on white: amber on the tiles' grey would be too faint.
// The unreadable text is one long word, which may wrap in a narrow tile.
export function ValueTile({ label, value, testId }: { label: string; value: TileValue; testId?: string }) {
  const unreadable = value.text === UNREADABLE_TEXT;
  return (
    <Tile label={label} className={value.warning ? 'border-warning bg-background' : undefined}>
      <span
        data-testid={testId}
        data-warning={value.warning || undefined}
        className={cn(!unreadable && 'break-keep', value.warning && 'text-warning')}
      >
        {unreadable ? value.text : <ValueParts text={value.text} />}
      </span>
    </Tile>
  );
}

export function CockpitTiles({
  datasets,
  snapshots,
  run,
  loading = false,
  unreadable = ALL_READ,
}: {
  datasets: readonly ReceiptDatasetSummary[];
  snapshots: readonly StockSnapshotSummary[];
  run: WeeklyCockpitRun | null;
  // The first reads have not answered: every value reads as loading.
  loading?: boolean;
  // The reads that failed: their values read as unreadable.
  unreadable?: UnreadableLists;
}) {
  const value = (tile: TileValue, failure: string | null) => shownTile(tile, { loading, unreadable: failure !== null });
  return (
    <section aria-label="週次在庫の状況" aria-busy={loading || undefined} className="@container">
      <div className="grid grid-cols-2 gap-3 @xl:grid-cols-3 @3xl:grid-cols-5">
      <ValueTile label="使用中データ" value={value(datasetTile(datasets), unreadable.datasets)} testId="tile-datasets" />
      <ValueTile label="最新現在庫" value={value(stockTile(snapshots), unreadable.snapshots)} testId="tile-stock" />
      <ValueTile label="前回更新" value={value(lastRunTile(run), unreadable.run)} testId="tile-last-run" />
      <ValueTile label="データ品質" value={value(dataQualityTile(run), unreadable.run)} testId="tile-quality" />
      <ValueTile label="答え合わせ" value={value(forecastReviewTile(run), unreadable.run)} testId="tile-review" />
      </div>
    </section>
  );
}
