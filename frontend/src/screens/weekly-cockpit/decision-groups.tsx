// The run's drugs in their three action groups: one tab per group with its
// count, the selected group's rows, and bulk approval of "order now".
import { CheckCheck } from 'lucide-react';
import { useMemo } from 'react';
import { formatCount } from '../../lib/format';
import type { ForecastReviewRow, WeeklyCockpitDecisionStatus, WeeklyCockpitRun } from '../../lib/types';
import { Button, DisabledScope } from '../../ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { cn } from '../../ui/cn';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui/tabs';
import { GROUPS, groupCount } from './cockpit-texts';
import { canBulkApprove, rowsOfGroup } from './decisions';
import { Disclosure } from './disclosure';
import { LazyList } from './lazy-list';
import type { WeeklyCockpitGroup, WeeklyCockpitRow } from './records';
import { WeeklyDecisionRow } from './weekly-decision-row';

export interface DecisionGroupsProps {
  run: Pick<WeeklyCockpitRun, 'rows' | 'summary'>;
  forecastChecks: ReadonlyMap<string, ForecastReviewRow>;
  group: WeeklyCockpitGroup;
  onGroupChange: (group: WeeklyCockpitGroup) => void;
  busy: boolean;
  // Drugs whose decisions are being stored, and the refusals not acted on since.
  saving: ReadonlySet<string>;
  refusals: Readonly<Record<string, string>>;
  onDecide: (row: WeeklyCockpitRow, status: WeeklyCockpitDecisionStatus) => void;
  onChoosePackage: (row: WeeklyCockpitRow, packageKey: string) => void;
  onBulkApprove: () => void;
}

function DecisionList({
  rows,
  label,
  busy,
  saving,
  refusals,
  forecastChecks,
  onDecide,
  onChoosePackage,
}: Pick<DecisionGroupsProps, 'busy' | 'saving' | 'refusals' | 'forecastChecks' | 'onDecide' | 'onChoosePackage'> & {
  rows: readonly WeeklyCockpitRow[];
  label: string;
}) {
  // One disabled scope turns every row's controls off while the screen is
  // busy, without drawing the rows again, and leaves the focus where it is.
  // The rows scroll with the page: a box of their own inside it hid the end
  // of the list.
  return (
    <DisabledScope disabled={busy} className="min-w-0 @container">
      <LazyList
        items={rows}
        itemKey={(row, index) => `${index}:${row.order.drugKey}`}
        renderItem={(row) => (
          <WeeklyDecisionRow
            row={row}
            forecast={forecastChecks.get(row.order.drugCode)}
            saving={saving.has(row.order.drugKey)}
            refusal={refusals[row.order.drugKey] ?? null}
            onDecide={onDecide}
            onChoosePackage={onChoosePackage}
          />
        )}
        label={label}
        className="flex flex-col gap-3"
        // What fits the window at first; the next rows follow once it has painted.
        initial={6}
        step={12}
      />
    </DisabledScope>
  );
}

export function DecisionGroups({
  run,
  forecastChecks,
  group,
  onGroupChange,
  busy,
  saving,
  refusals,
  onDecide,
  onChoosePackage,
  onBulkApprove,
}: DecisionGroupsProps) {
  const rows = useMemo(() => rowsOfGroup(run.rows, group), [run.rows, group]);
  const list = { busy, saving, refusals, forecastChecks, onDecide, onChoosePackage };
  return (
    <Tabs value={group} onValueChange={(value) => onGroupChange(value as WeeklyCockpitGroup)} className="flex flex-col">
      <TabsList aria-label="週次在庫の分類" className="flex w-full">
        {GROUPS.map(({ group: value, title }) => {
          const count = groupCount(run, value);
          const amber = value === 'needs_review' && count > 0;
          return (
            <TabsTrigger key={value} value={value} className="min-h-11 flex-1">
              {title}
              <span
                data-testid={`count-${value}`}
                className={cn(
                  'min-w-8 border bg-background px-1.5 text-sm',
                  amber ? 'border-warning text-warning' : 'border-border text-foreground',
                )}
              >
                {formatCount(count)}
              </span>
            </TabsTrigger>
          );
        })}
      </TabsList>
      {GROUPS.map(({ group: value, title, description }) => (
        <TabsContent key={value} value={value} className="mt-4">
          {value === group && (
          <Card>
            <CardHeader className="flex-row flex-wrap items-start justify-between gap-4">
              <div className="flex min-w-0 flex-col gap-1.5">
                <CardTitle>{title}</CardTitle>
                <CardDescription>{description}</CardDescription>
              </div>
              {value === 'order_now' && (
                <Button variant="secondary" disabled={busy || !canBulkApprove(rows)} onClick={onBulkApprove}>
                  <CheckCheck aria-hidden="true" />
                  高信頼度を一括承認
                </Button>
              )}
            </CardHeader>
            <CardContent>
              {rows.length === 0 && value !== 'no_action' ? (
                <p className="text-sm text-muted-foreground">このグループに該当する薬剤はありません。</p>
              ) : value === 'no_action' ? (
                <Disclosure summary={`対応不要の${formatCount(rows.length)}件を表示`} className="border-0" contentClassName="border-0 p-0 pt-3">
                  <DecisionList rows={rows} label={`${title}の薬剤`} {...list} />
                </Disclosure>
              ) : (
                <DecisionList rows={rows} label={`${title}の薬剤`} {...list} />
              )}
            </CardContent>
          </Card>
          )}
        </TabsContent>
      ))}
    </Tabs>
  );
}
