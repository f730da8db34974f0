// The answers of "statistics" and "collection_statistics".
import type { LibraryItem } from '../../lib/library/cards';

export interface KeyCount {
  key: string;
  count: number;
}
export interface CurrencyAmount {
  currency: string;
  cents: number;
}
export interface PurchaseStats {
  editions: number;
  priced: number;
  totals: CurrencyAmount[];
  averages: CurrencyAmount[];
  periods: { period: string; editions: number; cents: number }[];
  unknownMonth: number;
  stores: KeyCount[];
}
export interface ViewingStats {
  viewings: number;
  minutes: number;
  works: number;
  liked: number;
  firstTime: number;
  rewatches: number;
  undated: number;
  unknownMonth: number;
  averageRating: number | null;
  ratings: number[];
  periods: { period: string; count: number }[];
  mostWatched: { work: LibraryItem; viewings: number }[];
}
export interface Statistics {
  years: number[];
  purchases: PurchaseStats;
  viewings: ViewingStats;
}
export interface CollectionStatistics {
  works: number;
  movies: number;
  series: number;
  editions: number;
  physical: number;
  digital: number;
  discs: number;
  ownerships: KeyCount[];
  mediums: KeyCount[];
  resolutions: KeyCount[];
  dynamicRanges: KeyCount[];
  objectAudio: KeyCount[];
  packagings: KeyCount[];
  slipcovers: number;
}
