// The list moves of the Links of works section.
export const dragThreshold = 4;

// The list with the entry at `from` put at `to`; the same list when nothing moves.
export function moved<T>(list: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return [...list];
  const out = [...list];
  const [entry] = out.splice(from, 1);
  out.splice(to, 0, entry as T);
  return out;
}

export function pastThreshold(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= dragThreshold;
}
