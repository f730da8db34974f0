// The wishlist's sorts and the one chosen, kept while the program runs.
export const WISHLIST_SORTS = ['date_added', 'title', 'year'] as const;
export const wishlistMemory: { sort: (typeof WISHLIST_SORTS)[number] } = { sort: 'date_added' };
