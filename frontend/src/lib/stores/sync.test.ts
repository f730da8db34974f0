import { get } from 'svelte/store';
import { describe, expect, test, vi } from 'vitest';

// Each command answers when the test says so.
const waiting: { cmd: string; answer: (v: unknown) => void }[] = [];
vi.mock('../transport', () => ({
  invoke: (cmd: string) => new Promise((answer) => waiting.push({ cmd, answer })),
  invokeBytes: async () => null,
}));

const { syncStore } = await import('./sync');

const status = (running: boolean, error: string | null = null) => ({ running, error }) as never;

describe('syncStore', () => {
  // First: the store starts without a status, as a view that opens before the start sequence sees it.
  test('a view asking for the status keeps one pushed while it waited', async () => {
    const asked = syncStore.ensure();
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    syncStore.replace(status(true));
    waiting.shift()!.answer(status(false));
    expect(await asked).toEqual(status(true));
  });

  test('an answer asked for before a pushed status does not replace it', async () => {
    const asked = syncStore.syncNow();
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    // The cycle ends, and says so, before "Sync now" is answered.
    syncStore.replace(status(false, 'sync.folder_missing'));
    waiting.shift()!.answer(status(true));
    await asked;
    expect(get(syncStore)).toEqual(status(false, 'sync.folder_missing'));
  });

  // A reply that comes back through a view's action, marked when the action began.
  test.each([
    { name: 'a cycle running when asked, whose end was pushed first', pushes: 1, reply: status(true), kept: status(false) },
    { name: 'the same with its own start and end pushed meanwhile', pushes: 2, reply: status(true), kept: status(false) },
    { name: 'no push meanwhile', pushes: 0, reply: status(false, 'sync.auth'), kept: status(false, 'sync.auth') },
  ])('a marked reply: $name', ({ pushes, reply, kept }) => {
    syncStore.replace(status(false, 'before'));
    const seen = syncStore.mark();
    for (let i = 0; i < pushes; i++) syncStore.replace(status(i < pushes - 1));
    syncStore.answer(reply, seen);
    expect(get(syncStore)).toEqual(kept);
  });

  test('an answer with no push meanwhile is taken', async () => {
    const asked = syncStore.syncNow();
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    waiting.shift()!.answer(status(true));
    await asked;
    expect(get(syncStore)).toEqual(status(true));
  });
});
