import { describe, expect, test } from 'vitest';
import {
  canPrepare,
  emptyExtensions,
  firstPackage,
  onExtensionFinished,
  onPrepareClicked,
  onPrepareFailed,
  preparationPercent,
  withList,
  type ExtensionRecord,
  type SettingView,
} from './extensions';
import type { ExtensionInfo } from '../types';

const folder = (key: string, value: string | null): SettingView => ({
  key,
  kind: 'folder',
  label: key,
  hint: '',
  link: null,
  value,
  isSet: false,
  optional: false,
  options: [],
});
const ext = (over: Partial<ExtensionRecord>): ExtensionRecord => ({
  id: 'films',
  name: 'Films',
  version: '1',
  description: '',
  notice: '',
  hosts: [],
  builtIn: false,
  problem: null,
  settings: [],
  storage: true,
  prepares: true,
  source: null,
  logo: null,
  enabled: true,
  preparing: false,
  ...over,
});
const asInfo = (e: ExtensionRecord) => e as unknown as ExtensionInfo;

describe('the list', () => {
  test('a preparation already running shows as starting; a known progress is kept', () => {
    const before = { ...emptyExtensions(), progress: { b: { id: 'b', done: 4, total: 9, step: 'x' } } };
    const next = withList(before, [asInfo(ext({ id: 'a', preparing: true })), asInfo(ext({ id: 'b', preparing: true })), asInfo(ext({ id: 'c' }))]);
    expect(next.progress).toEqual({ a: { id: 'a', done: 0, total: 0, step: '' }, b: { id: 'b', done: 4, total: 9, step: 'x' } });
  });
});

describe('the finished event', () => {
  const running = { ...emptyExtensions(), progress: { films: { id: 'films', done: 1, total: 2, step: '' } }, failures: { films: 'old' } };
  const codeText = () => 'text of the code';
  test.each([
    ['a status is kept', { id: 'films', status: { ready: true, items: 3, preparedAt: 5 }, error: null, message: null }, { ready: true, items: 3, preparedAt: 5 }, 'old'],
    ['a message is shown as it is', { id: 'films', status: null, error: 'extension.failed', message: 'no films' }, undefined, 'no films'],
    ['an empty message shows the code', { id: 'films', status: null, error: 'extension.failed', message: ' ' }, undefined, 'text of the code'],
    ['a stop shows nothing new', { id: 'films', status: null, error: 'cancelled', message: null }, undefined, 'old'],
  ])('%s', (_, payload, status, failure) => {
    const next = onExtensionFinished(running, payload, codeText);
    expect(next.progress).toEqual({});
    expect(next.statuses.films).toEqual(status);
    expect(next.failures.films).toBe(failure);
  });
});

describe('preparing', () => {
  test('the click starts the row at once and forgets the last failure; a failed command ends it', () => {
    const clicked = onPrepareClicked({ ...emptyExtensions(), failures: { films: 'before' } }, 'films');
    expect(clicked.progress.films).toEqual({ id: 'films', done: 0, total: 0, step: '' });
    expect(clicked.failures).toEqual({});
    const failed = onPrepareFailed(clicked, 'films', 'no library');
    expect(failed.progress).toEqual({});
    expect(failed.failures).toEqual({ films: 'no library' });
  });

  test.each([
    [0, 0, null],
    [5, 0, null],
    [1, 4, 25],
    [9, 4, 100],
  ])('%i of %i is %s percent', (done, total, percent) => {
    expect(preparationPercent({ id: 'a', done, total, step: '' })).toBe(percent);
  });

  test.each([
    ['no folder setting', [], true, true],
    ['one folder chosen', [folder('a', '/m')], true, true],
    ['two folders, one empty', [folder('a', '/m'), folder('b', null)], true, false],
    ['two folders, one blank text', [folder('a', '/m'), folder('b', '')], true, false],
    ['two folders chosen', [folder('a', '/m'), folder('b', '/n')], true, true],
    ['turned off', [folder('a', '/m')], false, false],
  ])('the button with %s', (_, settings, enabled, can) => {
    expect(canPrepare(ext({ settings, enabled }))).toBe(can);
  });
});

test.each([
  [['/a/b.RVHX'], '/a/b.RVHX'],
  [['/a/film.mkv', '/a/x.rvhx', '/a/y.rvhx'], '/a/x.rvhx'],
  [['/a/film.mkv', '/a/rvhx'], null],
  [[], null],
])('the dropped package of %j', (paths, chosen) => {
  expect(firstPackage(paths)).toBe(chosen);
});
