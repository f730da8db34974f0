import { describe, expect, test } from 'vitest';
import { PersonIdentity, personIdFor, wantsSuggestions } from './person';

describe('person id', () => {
  const start = { personId: 'p-orig', personName: 'Keanu Reeves' };
  const suggestions = [
    { id: 'p-carrie', name: 'Carrie-Anne Moss' },
    { id: 'p-keanu2', name: 'keanu reeves' },
  ];
  test.each([
    ['a suggestion named alike, without regard to case', 'CARRIE-ANNE MOSS', 'p-carrie'],
    ['a suggestion wins over the original name', 'Keanu Reeves', 'p-keanu2'],
    ['the original name kept, blanks around it', '  Laurence Fishburne ', 'fresh'],
  ])('%s', (_, text, expected) => {
    expect(personIdFor(text, suggestions, start, () => 'fresh')).toBe(expected);
  });

  test('the original id comes back once the original name is typed again', () => {
    expect(personIdFor('Keanu Reeve', [], start, () => 'fresh')).toBe('fresh');
    expect(personIdFor(' Keanu Reeves', [], start, () => 'fresh')).toBe('p-orig');
  });

  test.each([
    ['', false],
    [' K ', false],
    ['Ke', true],
    ['李', false],
    ['李安', true],
  ])('suggestions for %j: %s', (text, expected) => {
    expect(wantsSuggestions(text)).toBe(expected);
  });
});

describe('one new id per input', () => {
  test('new names share the one id made for the input; the original comes back', () => {
    let made = 0;
    const identity = new PersonIdentity({ personId: 'p-orig', personName: 'Ann' }, () => `new-${++made}`);
    expect(identity.idFor('Bob', [])).toBe('new-1');
    expect(identity.idFor('Bobby', [])).toBe('new-1');
    expect(identity.idFor('Ann', [])).toBe('p-orig');
    expect(identity.idFor('Carl', [{ id: 'p-carl', name: 'carl' }])).toBe('p-carl');
    expect(identity.idFor('Dora', [])).toBe('new-1');
    expect(made).toBe(1);
  });
});
