import { describe, expect, test } from 'vitest';
import type { Issue } from '../errors';
import { bannerOf, cellIssue, countUnder, issueAt, rowHasIssue } from './issues';

const e = (path: string): Issue => ({ path, code: 'required', severity: 'error' });
const w = (path: string): Issue => ({ path, code: 'out_of_range', severity: 'warning' });

describe('issue matching', () => {
  const issues = [e('seasons[0].number'), w('releases[2].date'), e('releases[12].date'), e('seasons[10].number')];

  test.each([
    ['seasons[0].' + 'number', 'seasons[0].number'],
    ['releases[2].date', 'releases[2].date'],
    ['releases[1].date', undefined],
    ['number', undefined],
  ])('the field at %s', (path, expected) => {
    expect(issueAt(issues, path)?.path).toBe(expected);
  });

  test('a cell matches its own row only, not a row whose index starts alike', () => {
    expect(cellIssue(issues, 'releases', 2, 'date')?.severity).toBe('warning');
    expect(cellIssue(issues, 'releases', 1, 'date')).toBeUndefined();
    expect(rowHasIssue(issues, 'seasons', 1)).toBe(false);
    expect(rowHasIssue(issues, 'seasons', 10)).toBe(true);
  });

  test.each([
    [['seasons[0]'], 1],
    [['seasons[1]'], 0],
    [['releases['], 2],
    [['releases[', 'releases[2]'], 2],
    [['title'], 0],
  ])('badge of a tab with prefixes %j counts warnings, each issue once, the bracket closing the index', (prefixes, count) => {
    expect(countUnder(issues, prefixes)).toBe(count);
  });
});

describe('banner precedence', () => {
  const cases: [string, string | null, Issue[], boolean, ReturnType<typeof bannerOf>][] = [
    ['the failure text first', 'Disk full', [e('a')], true, { kind: 'error', text: 'Disk full' }],
    ['then the count of errors', null, [e('a'), w('b'), e('c'), e('d')], true, { kind: 'issues', count: 3 }],
    ['a warning never raises the alert', null, [w('a'), w('b')], false, null],
    ['warnings after a save give the notice', null, [w('a')], true, { kind: 'savedWithWarnings' }],
    ['an empty text is no failure', '', [], false, null],
  ];
  test.each(cases)('%s', (_, error, issues, saved, expected) => {
    expect(bannerOf(error, issues, saved)).toEqual(expected);
  });
});
