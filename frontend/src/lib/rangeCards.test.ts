import { describe, expect, test } from 'vitest';
import { fillRange } from './rangeCards';

describe('fillRange', () => {
  const ids = Array.from({ length: 10 }, (_, i) => `w${i}`);
  async function run(known: Set<string>, have: Set<string>, batch: number, keep = () => true) {
    const calls: string[][] = [];
    await fillRange(
      ids,
      (id) => have.has(id),
      async (asked) => {
        calls.push(asked);
        const cards = asked.filter((id) => known.has(id)).map((id) => ({ id }));
        for (const c of cards) have.add(c.id);
        return cards;
      },
      keep,
      batch,
    );
    return calls;
  }

  test.each([
    ['all missing, in batches', new Set(ids), new Set<string>(), 4, [4, 4, 2]],
    ['cached ones are not asked', new Set(ids), new Set(['w0', 'w1', 'w2', 'w3', 'w4']), 4, [4, 1]],
    ['an answer short of cards stops', new Set(ids.slice(0, 3)), new Set<string>(), 4, [4]],
    ['nothing missing, no call', new Set(ids), new Set(ids), 4, []],
  ])('%s', async (_name, known, have, batch, sizes) => {
    expect((await run(known, have, batch)).map((c) => c.length)).toEqual(sizes);
  });

  test('a stale answer ends the loop', async () => {
    expect((await run(new Set(ids), new Set(), 4, () => false)).length).toBe(1);
  });
});
