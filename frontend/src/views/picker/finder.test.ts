import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LibraryItem } from '../../lib/library/cards';
import { FINDER_DELAY, WorkFinder } from './finder';

const item = (id: string) => ({ id, title: id, year: null }) as unknown as LibraryItem;

function finder(matches: string[], excluded: string[] = []) {
  const calls = { ids: [] as string[], items: [] as string[][] };
  const shown: (string[] | null)[] = [];
  let release: (() => void) | null = null;
  const f = new WorkFinder(
    {
      ids: async (text) => {
        calls.ids.push(text);
        if (text === 'slow') await new Promise<void>((r) => (release = r));
        if (text === 'fail') throw new Error('down');
        return matches;
      },
      items: async (ids) => {
        calls.items.push(ids);
        return ids.map(item);
      },
    },
    () => new Set(excluded),
    (offer) => shown.push(offer === null ? null : offer.map((i) => i.id)),
  );
  return { f, calls, shown, release: () => release?.() };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the work finder', () => {
  it('offers the first eight matches that are not excluded', async () => {
    const ids = Array.from({ length: 11 }, (_, i) => `w${i}`);
    const { f, calls, shown } = finder(ids, ['w1', 'w4']);
    f.type(' heat ');
    await vi.advanceTimersByTimeAsync(FINDER_DELAY);
    expect(calls.ids).toEqual(['heat']);
    expect(shown.at(-1)).toEqual(['w0', 'w2', 'w3', 'w5', 'w6', 'w7', 'w8', 'w9']);
  });

  it('calls nothing for a text typed and erased within the delay, and clears the offer at once', async () => {
    const { f, calls, shown } = finder(['w0']);
    f.type('he');
    await vi.advanceTimersByTimeAsync(FINDER_DELAY - 50);
    f.type('');
    await vi.advanceTimersByTimeAsync(FINDER_DELAY * 3);
    expect(calls.ids).toEqual([]);
    expect(shown).toEqual([]);
  });

  it('withdraws the offer of another text at once, and keeps it for the same text', async () => {
    const { f, shown } = finder(['w0']);
    f.type('heat');
    await vi.advanceTimersByTimeAsync(FINDER_DELAY);
    f.type('heat ');
    expect(f.offer?.map((i) => i.id)).toEqual(['w0']);
    f.type('heath');
    expect(f.offer).toBeNull();
    await vi.advanceTimersByTimeAsync(FINDER_DELAY);
    expect(shown).toEqual([['w0'], null, ['w0']]);
  });

  it('restarts the wait on each keystroke', async () => {
    const { f, calls } = finder(['w0']);
    for (const text of ['h', 'he', 'hea']) {
      f.type(text);
      await vi.advanceTimersByTimeAsync(FINDER_DELAY - 1);
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.ids).toEqual(['hea']);
  });

  it('drops an answer for a text the field no longer holds', async () => {
    const { f, shown, release } = finder(['w0']);
    f.type('slow');
    await vi.advanceTimersByTimeAsync(FINDER_DELAY);
    f.type('');
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([]);
  });

  it('offers nothing, without asking for items, when every match is excluded or the search fails', async () => {
    const { f, calls, shown } = finder(['w1'], ['w1']);
    f.type('x');
    await vi.advanceTimersByTimeAsync(FINDER_DELAY);
    f.type('fail');
    await vi.advanceTimersByTimeAsync(FINDER_DELAY);
    expect(calls.items).toEqual([]);
    expect(shown).toEqual([[], null, []]);
  });
});
