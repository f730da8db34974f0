// The watchlist's rows and the sort chosen, kept while the program runs.
export interface WatchlistItem {
  workId: string;
  addedOn: string;
  edition: string | null;
}

export const watchlistMemory: { sort: 'added' | 'title' | 'year' | 'runtime' } = { sort: 'added' };
