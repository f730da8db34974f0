// The cast limits offered: 10, 20, 50 and the stored one, each once and in increasing order.
export function castLimits(stored: number | null): number[] {
  return [...new Set([10, 20, 50, stored ?? 10])].sort((a, b) => a - b);
}
