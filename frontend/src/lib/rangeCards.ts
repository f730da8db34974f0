// Cards of a grid's visible range, fetched in batches until each is cached; an answer with fewer
// cards than asked ends the loop (those ids have no card), and a stale answer is not kept.

export async function fillRange<T extends { id: string }>(
  wanted: readonly string[],
  cached: (id: string) => boolean,
  fetch: (ids: string[]) => Promise<T[]>,
  keep: (cards: T[]) => boolean,
  batch = 60,
): Promise<void> {
  const asked = new Set<string>();
  for (;;) {
    const missing = wanted.filter((id) => !cached(id) && !asked.has(id)).slice(0, batch);
    if (missing.length === 0) return;
    for (const id of missing) asked.add(id);
    const cards = await fetch(missing);
    if (!keep(cards) || cards.length < missing.length) return;
  }
}
