// A headless table (TanStack) drawn with the kit's table parts: one header
// row per header group, one row per data row, each cell as its column renders it.
import type { ReactTable, RowData, TableFeatures } from '@tanstack/react-table';
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow, type TableProps } from './table';

export interface DataTableProps<TFeatures extends TableFeatures, TData extends RowData> extends TableProps {
  table: ReactTable<TFeatures, TData>;
}

export function DataTable<TFeatures extends TableFeatures, TData extends RowData>({
  table,
  ...props
}: DataTableProps<TFeatures, TData>) {
  return (
    <Table {...props}>
      <TableHeader>
        {table.getHeaderGroups().map((group) => (
          <TableRow key={group.id}>
            {group.headers.map((header) => (
              <TableHead key={header.id}>
                <table.FlexRender header={header} />
              </TableHead>
            ))}
          </TableRow>
        ))}
      </TableHeader>
      <TableBody>
        {table.getRowModel().rows.map((row) => (
          <TableRow key={row.id}>
            {row.getAllCells().map((cell) => (
              <TableCell key={cell.id}>
                <table.FlexRender cell={cell} />
              </TableCell>
            ))}
          </TableRow>
        ))}
      </TableBody>
    </Table>
  );
}
