import { describe, expect, test } from 'vitest';
import type { FieldDescriptor } from './fields';
import { moveRow, rowsLayout, tableMinWidth } from './layout';

const col = (key: string, editor?: FieldDescriptor['editor'], extra: Partial<FieldDescriptor> = {}): FieldDescriptor => ({
  key,
  label: key,
  editor,
  ...extra,
});

const credits = [
  col('personName', { kind: 'person' }, { wide: true }),
  col('role', { kind: 'select', options: [] }),
  col('character', { kind: 'text' }),
];
const tracks = [
  col('language', { kind: 'language' }),
  col('channels', { kind: 'number' }),
  col('forced', { kind: 'bool' }, { label: 'Forced only' }),
  col('flags', { kind: 'choices', options: [] }),
  col('notes', { kind: 'text' }, { tableWidth: 240 }),
];

describe('table or cards', () => {
  // credits: 160 + 110 + 110 + handle 28, three gaps of 8 = 432; tracks: 150 + 70 + 77 + 160 + 240 + 4 × 8 = 729
  test.each([
    ['credits with handle, just wide enough', credits, true, 432, 'table'],
    ['credits with handle, a pixel short', credits, true, 431, 'cards'],
    ['credits without handle', credits, false, 396, 'table'],
    ['tracks at their minimum', tracks, false, 729, 'table'],
    ['tracks one pixel short', tracks, false, 728, 'cards'],
    ['a check box column is at least 40', [col('a', { kind: 'bool' })], false, 40, 'table'],
  ] as const)('%s', (_, columns, reorder, width, expected) => {
    expect(rowsLayout(columns, width, reorder)).toBe(expected);
  });

  test('no columns fit anywhere', () => {
    expect(tableMinWidth([], false)).toBe(0);
  });
});

describe('moving a row', () => {
  test.each([
    [0, 2, ['b', 'c', 'a']],
    [2, 0, ['c', 'a', 'b']],
    [1, 1, ['a', 'b', 'c']],
    [0, 3, ['a', 'b', 'c']],
    [-1, 0, ['a', 'b', 'c']],
  ])('from %d to %d', (from, to, expected) => {
    expect(moveRow(['a', 'b', 'c'], from, to)).toEqual(expected);
  });
});
