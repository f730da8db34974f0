// Whether a rows editor draws a table or stacked cards: a table only when every column fits.
import type { FieldDescriptor } from './fields';

export const columnGap = 8;
export const handleColumn = 28;

export function columnMinWidth(column: FieldDescriptor): number {
  if (column.tableWidth) return column.tableWidth;
  switch (column.editor?.kind) {
    case 'bool':
      return Math.max(40, (column.editLabel ?? column.label).length * 7);
    case 'number':
      return 70;
    case 'language':
      return 150;
    case 'choices':
      return 160;
    default:
      return column.wide ? 160 : 110;
  }
}

export function tableMinWidth(columns: readonly FieldDescriptor[], reorder: boolean): number {
  const widths = columns.map(columnMinWidth);
  if (reorder) widths.push(handleColumn);
  if (widths.length === 0) return 0;
  return widths.reduce((a, b) => a + b, 0) + columnGap * (widths.length - 1);
}

export function rowsLayout(columns: readonly FieldDescriptor[], width: number, reorder: boolean): 'table' | 'cards' {
  return width >= tableMinWidth(columns, reorder) ? 'table' : 'cards';
}

// The list after moving one row; the same list when the move goes nowhere.
export function moveRow<T>(rows: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= rows.length || to >= rows.length) return [...rows];
  const next = [...rows];
  const [row] = next.splice(from, 1);
  next.splice(to, 0, row as T);
  return next;
}
