import { describe, expect, it } from 'vitest';
import { besideFrom, mainFrom, mainValue, secondValue, underFrom, underValue, type ChoiceWork } from './titleChoices';

const work = (over: Partial<ChoiceWork> = {}): ChoiceWork => ({
  originalTitle: 'Heat',
  titles: [
    { id: 't1', title: 'Heat FR', kind: 'localized', languageCode: 'fr' },
    { id: 't2', title: '  ', kind: 'alternative' },
  ],
  mainTitle: null,
  secondaryTitles: null,
  ...over,
});

describe('under the title', () => {
  it.each([
    { value: 'auto', second: null, want: null },
    { value: 'none', second: 't1', want: [] },
    { value: 'original', second: null, want: [{ kind: 'original' }] },
    { value: 't1', second: 'original', want: [{ kind: 'title', id: 't1' }, { kind: 'original' }] },
    { value: 't1', second: 't1', want: [{ kind: 'title', id: 't1' }] },
  ])('$value with $second stores $want', ({ value, second, want }) => {
    expect(underFrom(value, second)).toEqual(want);
  });

  it.each([
    { stored: null, want: ['auto', null] },
    { stored: [], want: ['none', null] },
    { stored: [{ kind: 'title', id: 't1' }, { kind: 'original' }], want: ['t1', 'original'] },
    // Choices of missing or blank titles are gone; a list of only those is automatic.
    { stored: [{ kind: 'title', id: 'gone' }, { kind: 'title', id: 't2' }], want: ['auto', null] },
    { stored: [{ kind: 'title', id: 'gone' }, { kind: 'original' }], want: ['original', null] },
  ] as { stored: ChoiceWork['secondaryTitles']; want: [string, string | null] }[])('shows $stored', ({ stored, want }) => {
    const w = work({ secondaryTitles: stored });
    expect([underValue(w), secondValue(w)]).toEqual(want);
  });

  it('the title beside it', () => {
    expect(besideFrom('original', 't1')).toEqual([{ kind: 'original' }, { kind: 'title', id: 't1' }]);
    expect(besideFrom('original', null)).toEqual([{ kind: 'original' }]);
  });
});

describe('main title', () => {
  it.each([
    { stored: null, want: 'auto' },
    { stored: { kind: 'original' }, want: 'original' },
    { stored: { kind: 'title', id: 't1' }, want: 't1' },
    { stored: { kind: 'title', id: 'gone' }, want: 'auto' },
  ] as { stored: ChoiceWork['mainTitle']; want: string }[])('shows $stored as $want', ({ stored, want }) => {
    expect(mainValue(work({ mainTitle: stored }))).toBe(want);
  });
  it('stores null for automatic', () => {
    expect(mainFrom('auto')).toBeNull();
    expect(mainFrom('t1')).toEqual({ kind: 'title', id: 't1' });
  });
});
