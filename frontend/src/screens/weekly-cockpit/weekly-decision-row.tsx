// One drug of the run: what to order and why, the package to order it in
// with its bar code, and the pharmacist's decision. Drawn again only when its
// own row changes; the screen's busy state reaches its controls through the
// disabled scope around the list.
import { Check, CircleAlert, LoaderCircle } from 'lucide-react';
import { memo, useEffect, useId, useRef, useState } from 'react';
import type { ForecastReviewRow, WeeklyCockpitDecisionStatus } from '../../lib/types';
import { Badge } from '../../ui/badge';
import { Button } from '../../ui/button';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/select';
import { confidenceBadge, estimatedAmountText, forecastDifference, forecastQuantities, forecastStatusBadge } from './cockpit-texts';
import { DataBarLimitedView } from '../../order-list/data-bar-limited-view';
import { acceptsDecision, decisionMade, savingEnded, type DecisionGuard } from './decision-click-guard';
import { Disclosure } from './disclosure';
import { choosePackage } from '../../order-list/order-pdf-lines';
import type { OrderPackageCandidate, WeeklyCockpitRow } from './records';
import { ValueParts } from './value-parts';

export interface WeeklyDecisionRowProps {
  row: WeeklyCockpitRow;
  forecast: ForecastReviewRow | undefined;
  // Its decision is being stored; the message of a decision the back end refused.
  saving: boolean;
  refusal: string | null;
  onDecide: (row: WeeklyCockpitRow, status: WeeklyCockpitDecisionStatus) => void;
  onChoosePackage: (row: WeeklyCockpitRow, packageKey: string) => void;
}

function ForecastCheck({ forecast }: { forecast: ForecastReviewRow }) {
  const badge = forecastStatusBadge(forecast.status);
  const difference = forecastDifference(forecast);
  return (
    <Disclosure
      summary="前回予測の答え合わせ"
      className="mt-1"
      summaryClassName="min-h-9 px-2 py-1 text-xs"
      contentClassName="flex flex-col items-start gap-1 px-2 py-2 text-sm"
    >
      <Badge variant={badge.variant}>{badge.label}</Badge>
      <span>{forecastQuantities(forecast)}</span>
      {difference !== null && <span>差分 {difference}</span>}
    </Disclosure>
  );
}

const candidateLabel = (candidate: OrderPackageCandidate) =>
  candidate.unitMatches ? candidate.label : `${candidate.label} / 単位要確認`;

// The list of packages is drawn only while it is open: a closed select of the
// UI library keeps its items in a document fragment of its own, which costs
// every row as much as the rest of it. The trigger shows the chosen package's
// text itself, whole: on as many lines as it needs, since the package total at
// its end is what tells two packs apart.
function PackageSelect({
  name,
  candidates,
  chosen,
  onChoose,
}: {
  name: string;
  candidates: readonly OrderPackageCandidate[];
  chosen: OrderPackageCandidate | null;
  onChoose: (packageKey: string) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <Select open={open} onOpenChange={setOpen} value={chosen?.packageKey ?? ''} onValueChange={onChoose}>
      <SelectTrigger aria-label={`${name}の包装単位`} className="min-h-11 text-sm disabled:pointer-events-none">
        <SelectValue placeholder="包装単位を選択">
          {chosen ? (
            <span data-testid="package-label" className="whitespace-normal">
              <ValueParts text={candidateLabel(chosen)} />
            </span>
          ) : null}
        </SelectValue>
      </SelectTrigger>
      {open && (
        <SelectContent>
          {candidates.map((candidate, index) => (
            <SelectItem key={`${index}:${candidate.packageKey}`} value={candidate.packageKey}>
              {candidateLabel(candidate)}
            </SelectItem>
          ))}
        </SelectContent>
      )}
    </Select>
  );
}

export const WeeklyDecisionRow = memo(function WeeklyDecisionRow({
  row,
  forecast,
  saving,
  refusal,
  onDecide,
  onChoosePackage,
}: WeeklyDecisionRowProps) {
  const id = useId();
  const { order, decision } = row;
  const name = order.drugName || '名称未照合';
  const confidence = confidenceBadge(order.confidence);
  const chosen = choosePackage(order, decision.selectedPackageKey);
  const candidates = order.packageCandidates.filter((candidate) => candidate.packageKey !== '');
  const withActions = row.group !== 'no_action';

  // A second click that lands on the other button is not a decision.
  const guard = useRef<DecisionGuard | null>(null);
  useEffect(() => {
    if (!saving) guard.current = savingEnded(guard.current, performance.now());
  }, [saving]);
  const decide = (status: WeeklyCockpitDecisionStatus) => {
    const now = performance.now();
    if (!acceptsDecision(guard.current, status, now, saving)) return;
    guard.current = decisionMade(status, now);
    onDecide(row, status);
  };

  return (
    <article
      aria-labelledby={`${id}-name`}
      data-testid="decision-row"
      data-status={decision.status}
      data-saving={saving || undefined}
      aria-busy={saving || undefined}
      className={
        'grid gap-x-4 gap-y-3 border border-border bg-background p-4 ' +
        // Narrow: the drug and its reasons on the left, package and decision on the right.
        "grid-cols-[minmax(0,1fr)_minmax(0,15rem)] grid-rows-[auto_auto_1fr] [grid-template-areas:'info_package''reasons_package''reasons_actions'] " +
        "@3xl:grid-cols-[minmax(0,1fr)_minmax(0,1fr)_14rem_10rem] @3xl:grid-rows-[auto] @3xl:[grid-template-areas:'info_reasons_package_actions']"
      }
    >
      <div className="flex min-w-0 flex-col gap-1 [grid-area:info]">
        <div className="flex flex-wrap items-center gap-2">
          <h3 id={`${id}-name`} className="min-w-0 font-bold break-words">
            {name}
          </h3>
          <Badge variant={confidence.variant}>{confidence.label}</Badge>
        </div>
        <p className="text-sm text-muted-foreground">レセ電 {order.drugCode || '-'}</p>
        <p className="text-sm font-bold break-words">{order.formula}</p>
        {row.estimatedOrderAmount != null && <p className="text-sm">{estimatedAmountText(row.estimatedOrderAmount)}</p>}
      </div>

      <div className="flex min-w-0 flex-col gap-1 text-sm [grid-area:reasons]">
        {row.reasons.map((reason, index) => (
          <p key={index} className="font-bold break-words text-warning">
            {reason}
          </p>
        ))}
        {order.warning && <p className="break-words">{order.warning}</p>}
        {forecast && <ForecastCheck forecast={forecast} />}
      </div>

      <div className="flex min-w-0 flex-col items-start gap-2 [grid-area:package]">
        {candidates.length > 0 ? (
          <PackageSelect name={name} candidates={candidates} chosen={chosen} onChoose={(key) => onChoosePackage(row, key)} />
        ) : (
          <p className="text-sm text-muted-foreground">包装候補なし</p>
        )}
        {chosen?.salesPackageUnitCode && <DataBarLimitedView gtin={chosen.salesPackageUnitCode} />}
        {refusal !== null && (
          <div data-testid="decision-refusal" role="alert" className="flex items-start gap-1.5 text-sm text-destructive">
            <CircleAlert className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
            <p className="min-w-0 break-words">
              <span className="block font-bold">この判断は保存されていません</span>
              {refusal}
            </p>
          </div>
        )}
      </div>

      {/* Double clicks on the buttons select no text. The line saying that a
          decision is being stored is kept empty otherwise: the row never
          changes height while a decision is stored, so that nothing moves
          under the pointer. */}
      <div className="flex flex-col gap-2 select-none [grid-area:actions]">
        {withActions && (
          <>
            <Button size="sm" aria-describedby={`${id}-name`} disabled={decision.status === 'approved'} onClick={() => decide('approved')}>
              <Check aria-hidden="true" />
              {decision.status === 'approved' ? '発注に追加済み' : '発注する'}
            </Button>
            <Button
              size="sm"
              variant="outline"
              aria-describedby={`${id}-name`}
              disabled={decision.status === 'skipped'}
              onClick={() => decide('skipped')}
            >
              今回は見送る
            </Button>
          </>
        )}
        <div className="min-h-5">
          {saving && (
            <p data-testid="decision-saving" className="flex items-center gap-1.5 text-sm text-muted-foreground">
              <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
              保存中
            </p>
          )}
        </div>
      </div>
    </article>
  );
});
