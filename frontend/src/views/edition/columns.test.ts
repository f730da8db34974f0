import { describe, expect, it } from 'vitest';
import type { FieldContext } from '../../lib/edition/fields';
import type { PanelWork } from '../../lib/edition/types';
import { tables } from '../../lib/i18n';
import { discColumn, versionsColumn, worksColumn } from './columns';

const m = tables.en;
const titleOf = (w: PanelWork) => w.originalTitle;
const work = (id: string, over: Partial<PanelWork> = {}): PanelWork => ({
  id, kind: 'movie', parentId: null, number: null, originalTitle: id, year: null, cuts: [], ...over,
});
const ctx = { m, locale: 'en', languages: [], variants: [], cuts: [] } as FieldContext;

describe('the columns that depend on the edition', () => {
  const movie = work('m', { cuts: [{ id: 'c1', name: 'Theatrical' }, { id: 'c2', name: 'Extended' }] });
  const series = work('s', { kind: 'series' });
  const works = new Map([movie, series].map((w) => [w.id, w]));
  const items = { items: [{ id: 'i', workId: 'm', cutId: null }] };

  it.each([
    { name: 'a movie page, edition not shared', page: movie, shared: false, label: null },
    { name: 'a shared edition', page: movie, shared: true, label: 'Contains' },
    { name: 'a series page', page: series, shared: false, label: 'Episodes' },
    { name: 'a shared edition on a series page', page: series, shared: true, label: 'Contains' },
  ])('works column on $name: $label', ({ page, shared, label }) => {
    expect(worksColumn(items, page, [], works, titleOf, shared, m)?.label ?? null).toBe(label);
  });

  it('offers versions only for a movie of several cuts', () => {
    expect(versionsColumn(movie, ctx)?.key).toBe('cutIds');
    expect(versionsColumn({ ...movie, cuts: movie.cuts.slice(0, 1) }, ctx)).toBeNull();
    expect(versionsColumn({ ...series, cuts: movie.cuts }, ctx)).toBeNull();
  });

  it('names the discs by their labels and a missing disc "No disc"', () => {
    const discs = [{ id: 'd1', medium: 'Blu-ray', discType: null, region: null, label: null, notes: null, workIds: [], cutIds: [] }];
    const column = discColumn(discs, m);
    expect(column.editor).toMatchObject({ kind: 'select', optional: true, options: [{ value: 'd1', label: 'Disc 1 · Blu-ray' }] });
    expect([column.format?.({ discId: 'd1' }, 'en'), column.format?.({ discId: 'gone' }, 'en')]).toEqual(['Disc 1 · Blu-ray', 'No disc']);
  });
});
