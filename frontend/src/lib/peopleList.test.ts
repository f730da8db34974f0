import { describe, expect, it } from 'vitest';
import { cutEntries, knownPersonId, splitPeople } from './peopleList';

describe('splitPeople', () => {
  const credits = [
    { personId: 'p-a', personName: 'Al Pacino', role: 'cast' },
    { personId: 'p-m', personName: 'Michael Mann', role: 'director' },
  ];
  interface Case {
    text: string;
    role: string;
    want: [string, string | null, boolean][];
  }
  const cases: Case[] = [
    { text: 'A (x, y); B: z', role: 'cast', want: [['A', 'x, y', false], ['B', 'z', false]] },
    { text: 'A (x, y); B: z', role: 'director', want: [['A', null, false], ['B', null, false]] },
    { text: 'A\nB\r\nC', role: 'cast', want: [['A', null, false], ['B', null, false], ['C', null, false]] },
    // A stray ")" does not open a negative depth that would swallow the next separator.
    { text: 'A ) , B', role: 'cast', want: [['A )', null, false], ['B', null, false]] },
    // Only a trailing parenthesis gives the character; the first colon cuts.
    { text: 'A (young) Smith', role: 'cast', want: [['A (young) Smith', null, false]] },
    { text: 'Jo: Dr. X: the 2nd', role: 'cast', want: [['Jo', 'Dr. X: the 2nd', false]] },
    { text: 'A (Mr (B))', role: 'cast', want: [['A', 'Mr (B)', false]] },
    { text: ' ; (x) ; :y ;  ', role: 'cast', want: [] },
    { text: 'A ()', role: 'cast', want: [['A', null, false]] },
    { text: ' al pacino ; Val Kilmer; VAL KILMER', role: 'cast', want: [['al pacino', null, true], ['Val Kilmer', null, false], ['VAL KILMER', null, true]] },
    // Already there counts the credits of the same role only.
    { text: 'Al Pacino', role: 'writer', want: [['Al Pacino', null, false]] },
  ];
  it.each(cases)('$text as $role', ({ text, role, want }) => {
    expect(splitPeople(text, role, credits).map((e) => [e.name, e.character, e.already])).toEqual(want);
  });

  it('cuts only outside parentheses', () => {
    expect(cutEntries('a (b, c; d\ne) , f')).toEqual(['a (b, c; d\ne) ', ' f']);
  });
});

describe('knownPersonId', () => {
  const credits = [{ personId: 'p-m', personName: 'Michael Mann', role: 'director' }];
  const found = [
    { id: 'p-1', name: 'Michael Manning' },
    { id: 'p-2', name: 'michael mann ' },
  ];
  it.each([
    { name: 'MICHAEL MANN', f: found, want: 'p-m' },
    { name: 'Michael Manning', f: found, want: 'p-1' },
    { name: 'Michael', f: found, want: null },
    { name: 'Nobody', f: [], want: null },
  ])('$name', ({ name, f, want }) => {
    expect(knownPersonId(name, credits, f)).toBe(want);
  });
});
