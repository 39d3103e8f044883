// The previous prediction against what was dispensed since, drug by drug,
// folded away until asked for.
import { formatCount } from '../../lib/format';
import type { ForecastReviewRow } from '../../lib/types';
import { Badge } from '../../ui/badge';
import { forecastListLine, forecastStatusBadge } from './cockpit-texts';
import { Disclosure } from './disclosure';
import { LazyList } from './lazy-list';

function ForecastEntry({ row }: { row: ForecastReviewRow }) {
  const badge = forecastStatusBadge(row.status);
  return (
    <div className="flex flex-wrap items-center gap-x-3 gap-y-1 border-b border-border px-4 py-3 text-sm">
      <span className="min-w-0 font-bold break-words">{row.drugName || '名称未照合'}</span>
      <span className="text-muted-foreground">レセ電 {row.drugCode || '-'}</span>
      <Badge variant={badge.variant}>{badge.label}</Badge>
      <span className="basis-full">{forecastListLine(row)}</span>
    </div>
  );
}

export function ForecastCheckList({ rows }: { rows: readonly ForecastReviewRow[] }) {
  return (
    <Disclosure
      summary={`前回予測の答え合わせ詳細を表示（${formatCount(rows.length)}件）`}
      contentClassName="p-0"
    >
      {/* A box of its own, so that the groups below stay close however many drugs it lists. */}
      <div role="region" aria-label="前回予測の答え合わせ一覧" tabIndex={0} className="max-h-[28rem] overflow-y-auto">
        <LazyList
          items={rows}
          itemKey={(row, index) => `${index}:${row.drugCode}`}
          renderItem={(row) => <ForecastEntry row={row} />}
          label="前回予測の答え合わせ"
          step={40}
        />
      </div>
    </Disclosure>
  );
}
