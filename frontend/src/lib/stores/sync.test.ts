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
  test('an answer asked for before a pushed status does not replace it', async () => {
    const asked = syncStore.syncNow();
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    // The cycle ends, and says so, before "Sync now" is answered.
    syncStore.replace(status(false, 'sync.folder_missing'));
    waiting.shift()!.answer(status(true));
    await asked;
    expect(get(syncStore)).toEqual(status(false, 'sync.folder_missing'));
  });

  test('an answer with no push meanwhile is taken', async () => {
    const asked = syncStore.syncNow();
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    waiting.shift()!.answer(status(true));
    await asked;
    expect(get(syncStore)).toEqual(status(true));
  });
});
