import { describe, expect, test } from 'vitest';
import { emptyExtensions, onExtensionFinished, withList } from './extensions';
import { emptyHashJobs, jobPercent, onHashFinished, onHashProgress, onHashStarted } from './hashJobs';
import { retryAddress } from './sync';

describe('fingerprint events', () => {
  test('progress replaces the job with the same id or adds it; finishing removes it and keeps the outcome', () => {
    let s = onHashProgress(emptyHashJobs(), { id: 'a', done: 1, total: 10 });
    s = onHashProgress(s, { id: 'b', done: 0, total: 5 });
    s = onHashProgress(s, { id: 'a', done: 4, total: 10 });
    expect(s.running).toEqual([
      { id: 'a', done: 4, total: 10 },
      { id: 'b', done: 0, total: 5 },
    ]);
    s = onHashFinished(s, { job: { id: 'a', fileId: 'f1' }, result: { algorithm: 'md5', value: 'x', check: 'added' } });
    s = onHashFinished(s, { job: { id: 'b', fileId: 'f2' }, result: { algorithm: 'md5', value: 'x', check: 'matched' } });
    expect(s.running).toEqual([]);
    expect(Object.keys(s.outcomes)).toEqual(['f1', 'f2']);
    expect(s.recorded).toBe(1);
  });

  test('late news of a job never brings it back', () => {
    const job = { id: 'a', fileId: 'f', done: 0, total: 10 };
    const finished = { job, result: null, error: 'cancelled' };
    // Finished before the start answer came.
    expect(onHashStarted(onHashFinished(emptyHashJobs(), finished), job).running).toEqual([]);
    // The first progress came before the answer: listed once.
    expect(onHashStarted(onHashProgress(emptyHashJobs(), job), job).running).toEqual([job]);
    // A progress event after the end is ignored.
    expect(onHashProgress(onHashFinished(onHashProgress(emptyHashJobs(), job), finished), { ...job, done: 5 }).running).toEqual([]);
  });

  test('a job percentage is 0 without a total and never past 100', () => {
    expect([{ id: 'x' }, { id: 'x', done: 5, total: 0 }, { id: 'x', done: 1, total: 4 }, { id: 'x', done: 9, total: 4 }].map(jobPercent)).toEqual([
      0, 0, 25, 100,
    ]);
  });
});

describe('extension events', () => {
  const message = () => 'generic text';
  const preparing = withList(emptyExtensions(), [
    { id: 'wikidata', preparing: true },
    { id: 'other', preparing: false },
  ]);

  test('an extension that prepares gets an empty progress entry', () => {
    expect(preparing.progress).toEqual({ wikidata: { id: 'wikidata', done: 0, total: 0, step: '' } });
  });

  test.each([
    [{ id: 'wikidata', status: { ready: true } }, { statuses: { wikidata: { ready: true } }, failures: {} }],
    [{ id: 'wikidata', error: 'cancelled', message: '' }, { statuses: {}, failures: {} }],
    [{ id: 'wikidata', error: 'network', message: 'Timed out after 30 s' }, { statuses: {}, failures: { wikidata: 'Timed out after 30 s' } }],
    [{ id: 'wikidata', error: 'network', message: '  ' }, { statuses: {}, failures: { wikidata: 'generic text' } }],
  ])('%j', (payload, expected) => {
    const s = onExtensionFinished(preparing, payload, message);
    expect(s.progress).toEqual({});
    expect({ statuses: s.statuses, failures: s.failures }).toEqual(expected);
  });
});

test('images that arrived retry with the counter, replacing an earlier retry', () => {
  expect(retryAddress('./thumb/abc_320_auto.jpg', 0)).toBe('./thumb/abc_320_auto.jpg');
  expect(retryAddress('./thumb/abc_320_auto.jpg', 2)).toBe('./thumb/abc_320_auto.jpg?retry=2');
  expect(retryAddress('./thumb/abc_320_auto.jpg?retry=2', 3)).toBe('./thumb/abc_320_auto.jpg?retry=3');
});
