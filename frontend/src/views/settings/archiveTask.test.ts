import { describe, expect, test } from 'vitest';
import { en } from '../../lib/i18n/en';
import { ArchiveTask, replaceFromArchive, replaceQuestion } from './archiveTask.svelte';

const failed = (reason: unknown) => ({ lines: [String(reason)], detail: null, error: true });

describe('replacing the library from an archive', () => {
  // Each case stops the flow at one step; `busyAt` marks the moment another task is found running.
  interface Case {
    name: string;
    picked?: string | null;
    busyAt?: 'start' | 'picked' | 'answered';
    read?: 'fails';
    answer?: boolean;
    replace?: 'fails';
    steps: string[];
    replaced: boolean;
  }
  const cases: Case[] = [
    { name: 'busy before anything', busyAt: 'start', steps: [], replaced: false },
    { name: 'dialog closed', picked: null, steps: ['pick'], replaced: false },
    { name: 'busy once a file is chosen', busyAt: 'picked', steps: ['pick'], replaced: false },
    { name: 'unreadable archive', read: 'fails', steps: ['pick', 'read'], replaced: false },
    { name: 'declined', answer: false, steps: ['pick', 'read', 'ask'], replaced: false },
    { name: 'busy once answered', busyAt: 'answered', steps: ['pick', 'read', 'ask'], replaced: false },
    { name: 'replacing fails', replace: 'fails', steps: ['pick', 'read', 'ask', 'replace'], replaced: false },
    { name: 'replaced, then every view reopens', steps: ['pick', 'read', 'ask', 'replace', 'reopen'], replaced: true },
  ];

  test.each(cases)('$name', async (c) => {
    const steps: string[] = [];
    let busy = c.busyAt === 'start';
    const answer = await replaceFromArchive({
      busy: () => busy,
      pick: async () => {
        steps.push('pick');
        if (c.busyAt === 'picked') busy = true;
        return c.picked === undefined ? '/tmp/a.zip' : c.picked;
      },
      read: async (path) => {
        steps.push('read');
        expect(path).toBe('/tmp/a.zip');
        return c.read === 'fails' ? null : { works: 2 };
      },
      ask: async (summary) => {
        steps.push('ask');
        expect(summary).toEqual({ works: 2 });
        if (c.busyAt === 'answered') busy = true;
        return c.answer ?? true;
      },
      replace: async (path) => {
        steps.push('replace');
        expect(path).toBe('/tmp/a.zip');
        return c.replace === 'fails' ? null : { previousLibrary: '/old' };
      },
      reopen: async () => void steps.push('reopen'),
    });
    expect(steps).toEqual(c.steps);
    expect(answer).toEqual(c.replaced ? { previousLibrary: '/old' } : null);
  });
});

describe('archive task', () => {
  test('shows its status while running and clears it after, failing or not', async () => {
    const task = new ArchiveTask(failed);
    const seen: (string | null)[] = [];
    expect(await task.run('Working…', async () => (seen.push(task.busy), 7))).toBe(7);
    expect(task.outcome).toBeNull();
    expect(await task.run('Again…', async () => (seen.push(task.busy), Promise.reject('broken')))).toBeNull();
    expect(seen).toEqual(['Working…', 'Again…']);
    expect(task.busy).toBeNull();
    expect(task.outcome).toEqual({ lines: ['broken'], detail: null, error: true });
  });

  interface FileCase {
    name: string;
    // Another task runs before the dialog opens, or starts while it is open.
    busy?: 'before' | 'during';
    where: string | null;
    write?: 'fails';
    outcome: 'kept' | 'cleared' | 'failed';
    wrote: boolean;
  }
  const previous = { lines: ['Earlier.'], detail: null, error: false };
  const fileCases: FileCase[] = [
    { name: 'another task runs: no dialog', busy: 'before', where: '/tmp/b.zip', outcome: 'kept', wrote: false },
    { name: 'another task started meanwhile: nothing written', busy: 'during', where: '/tmp/b.zip', outcome: 'kept', wrote: false },
    { name: 'dialog closed: the last outcome stays', where: null, outcome: 'kept', wrote: false },
    { name: 'written', where: '/tmp/b.zip', outcome: 'cleared', wrote: true },
    { name: 'writing fails', where: '/tmp/b.zip', write: 'fails', outcome: 'failed', wrote: false },
  ];

  test.each(fileCases)('to a file: $name', async (c) => {
    const task = new ArchiveTask(failed);
    task.outcome = previous;
    if (c.busy === 'before') task.busy = 'Busy…';
    let asked = false;
    const done = await task.toFile(
      async () => {
        asked = true;
        if (c.busy === 'during') task.busy = 'Busy…';
        return c.where;
      },
      'Writing…',
      async (path) => (c.write === 'fails' ? Promise.reject('disk full') : `wrote ${path}`),
    );
    expect(asked).toBe(c.busy !== 'before');
    expect(done).toEqual(c.wrote ? { path: '/tmp/b.zip', written: 'wrote /tmp/b.zip' } : null);
    const outcomes = { kept: previous, cleared: null, failed: { lines: ['disk full'], detail: null, error: true } };
    expect(task.outcome).toEqual(outcomes[c.outcome]);
  });
});

describe('the question before replacing', () => {
  test.each([
    { at: '2026-01-02T03:04:05Z', holds: { works: 3, editions: 4, images: 5 }, dated: true, counts: [3, 4, 5] },
    { at: null, holds: { works: 1 }, dated: false, counts: [1, 0, 0] },
    { at: 'soon', holds: { works: Number.NaN, editions: 2 }, dated: false, counts: [0, 2, 0] },
  ])('made at $at', ({ at, holds, dated, counts }) => {
    const said: unknown[][] = [];
    const q = replaceQuestion({
      texts: { ...en.backup, confirmMessage: (...args) => (said.push(args), 'message') },
      cancel: 'Cancel',
      at,
      holds,
      locale: 'en',
    });
    expect(q).toEqual({ title: en.backup.confirmTitle, message: 'message', confirm: en.backup.confirm, cancel: 'Cancel', danger: true });
    const [date, ...rest] = said[0] ?? [];
    expect(rest).toEqual(counts);
    expect(date === '').toBe(!dated);
    if (dated) expect(date).toContain('2026');
  });
});
