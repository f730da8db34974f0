// The order in which a work's links show: by the rank of their site among the chosen sites.
import { siteCode } from './linkSites';

export function linkRank(chosen: readonly string[], provider: string): number {
  const index = chosen.indexOf(siteCode(provider));
  return index < 0 ? chosen.length : index;
}

// Stable: links of equal rank keep their stored order.
export function linkOrder<T extends { provider: string }>(links: readonly T[], chosen: readonly string[]): T[] {
  return links
    .map((link, index) => ({ link, index, rank: linkRank(chosen, link.provider) }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.link);
}
