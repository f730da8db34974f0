import { describe, expect, test } from 'vitest';
import { codeFailure, errorText, isCommandError, withoutListPrefix, type Issue } from './errors';
import { tables } from './i18n';

describe('errorMessage rules', () => {
  const en = tables.en.errors;
  const cases: [string, unknown, string][] = [
    ['a known code', { code: 'library.missing', message: 'native words', issues: [] }, 'The folder of this library was not found.'],
    ['a dotted code is one key', { code: 'db.schema_too_new', message: '', issues: [] }, 'This library was created by a newer version of the application.'],
    ['source words shown as they are', { code: 'source.failed', message: 'HTTP 503 from the source', issues: [] }, 'HTTP 503 from the source'],
    ['blank source words give the entry', { code: 'source.failed', message: '  \t ', issues: [] }, 'The source could not answer. The log says why.'],
    ['extension words shown as they are', { code: 'extension.refused', message: 'Key too short', issues: [] }, 'Key too short'],
    ['native words of another code never shown', { code: 'io', message: 'ENOENT /secret/path', issues: [] }, en.io as string],
    ['a code without entry', { code: 'sync.future_thing', message: 'x', issues: [] }, 'Something went wrong.'],
    ['a plain text from the bridge', 'unknown command: frobnicate', 'Something went wrong.'],
    ['a script error', new TypeError('x is undefined'), 'Something went wrong.'],
    ['null', null, 'Something went wrong.'],
    ['an object without message', { code: 'io' }, 'Something went wrong.'],
    ['a code that names a path of the table', { code: 'constructor', message: '', issues: [] }, 'Something went wrong.'],
    [
      'a status code with no rejection',
      codeFailure('sync.unreachable'),
      'The sync server does not answer. Check the connection and its address; sync tries again by itself.',
    ],
  ];
  test.each(cases)('%s', (_, failure, expected) => {
    expect(errorText(failure, en)).toBe(expected);
  });

  test('the text follows the language', () => {
    expect(errorText(codeFailure('cancelled'), tables.fr.errors)).toBe('Arrêté.');
    expect(errorText('text', tables.de.errors)).toBe('Etwas ist schiefgegangen.');
  });

  test('an error record needs both a code and a message', () => {
    expect(isCommandError({ code: 'x', message: '' })).toBe(true);
    expect(isCommandError({ code: 'x' })).toBe(false);
    expect(isCommandError('x')).toBe(false);
    expect(isCommandError(null)).toBe(false);
  });
});

test('a list dialog matches findings of any element on its own fields', () => {
  const issues: Issue[] = [
    { path: 'viewings[3].watchedOn', code: 'invalid_format', severity: 'error' },
    { path: 'viewings[12].rating', code: 'out_of_range', severity: 'warning' },
    { path: 'titles[0].name', code: 'required', severity: 'error' },
  ];
  expect(withoutListPrefix(issues, 'viewings').map((i) => i.path)).toEqual(['watchedOn', 'rating', 'titles[0].name']);
});
