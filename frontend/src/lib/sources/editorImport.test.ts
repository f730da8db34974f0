import { describe, expect, it } from 'vitest';
import { SourceImports, takeApplied } from './editorImport';

describe('after a source import', () => {
  it('fills the form but keeps its id and times', () => {
    const form: Record<string, unknown> = { id: 'w', createdAt: 1, updatedAt: 2, year: 1990, notes: 'mine' };
    takeApplied(form, { id: 'other', createdAt: 9, updatedAt: 9, year: 1995, notes: 'mine', overview: 'o' });
    expect(form).toEqual({ id: 'w', createdAt: 1, updatedAt: 2, year: 1995, notes: 'mine', overview: 'o' });
  });

  it('saves the seasons and each image once, in order, a failing image not stopping the next', async () => {
    const log: string[] = [];
    const imports = new SourceImports({
      async saveChildren({ seriesId }) {
        log.push(`seasons ${seriesId}`);
        throw { code: 'db', message: '', issues: [] };
      },
      async importImage({ reference, main, workId }) {
        log.push(`image ${reference} ${main} ${workId}`);
        if (reference === 'b') throw { code: 'network', message: '', issues: [] };
        return { id: reference };
      },
      errorText: (f) => (f as { code: string }).code,
    });
    const images = ['a', 'b', 'c'].map((reference, i) => ({ source: 's', reference, role: 'poster' as const, main: i === 0 }));
    imports.take({ imports: [{ work: {}, genres: [], people: [] }], images, seasons: [{}] });
    expect(imports.imports()).toHaveLength(1);
    const first = await imports.afterSave('w1');
    expect(first).toEqual({ errors: ['db', 'network'], artworks: [{ id: 'a' }, { id: 'c' }] });
    expect(log).toEqual(['seasons w1', 'image a true w1', 'image b false w1', 'image c false w1']);
    // Nothing is tried again by a later save.
    expect(await imports.afterSave('w1')).toEqual({ errors: [], artworks: [] });
    expect(imports.imports()).toEqual([]);
  });
});
