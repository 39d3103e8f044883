// The warnings of one run, each with the Japanese label of its code.
import type { SafeWarning } from '../lib/types';
import { Badge } from '../ui/badge';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from '../ui/table';
import { warningCodeLabel } from './warning-code-label';

export function WarningTable({ warnings }: { warnings: readonly SafeWarning[] }) {
  if (warnings.length === 0) return <p className="text-sm text-muted-foreground">警告はありません。</p>;
  return (
    <Table>
      <TableHeader>
        <TableRow>
          <TableHead>コード</TableHead>
          <TableHead>名称</TableHead>
          <TableHead>内容</TableHead>
          <TableHead>ファイル</TableHead>
          <TableHead>件数</TableHead>
        </TableRow>
      </TableHeader>
      <TableBody>
        {warnings.map((warning, index) => (
          <TableRow key={index}>
            <TableCell>
              <Badge variant="warning">{warningCodeLabel(warning.code)}</Badge>
            </TableCell>
            <TableCell className="font-bold">{warning.targetName || '-'}</TableCell>
            <TableCell>{warning.message}</TableCell>
            <TableCell className="text-muted-foreground">{warning.fileName || '-'}</TableCell>
            <TableCell>{warning.count ?? 1}</TableCell>
          </TableRow>
        ))}
      </TableBody>
    </Table>
  );
}
