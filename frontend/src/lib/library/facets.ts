// The facet counts of the library in a scope, as the core answers them.

export interface FacetCount {
  value: string;
  count: number;
}

export interface LibraryFacets {
  productionCountries: FacetCount[];
  originalLanguages: FacetCount[];
  genres: FacetCount[];
  tags: FacetCount[];
  mediums: FacetCount[];
  countries: FacetCount[];
  resolutions: FacetCount[];
  audioLanguages: FacetCount[];
  objectAudioFormats: FacetCount[];
  subtitleLanguages: FacetCount[];
  packagings: FacetCount[];
  locations: FacetCount[];
  publishers: FacetCount[];
  yearMin: number | null;
  yearMax: number | null;
  kinds: FacetCount[];
  watchStates: FacetCount[];
  sourceStates: FacetCount[];
  stars: { value: number; count: number }[];
  watchlist: number;
  liked: number;
  outsideCollection: number;
  ownerships: FacetCount[];
  natures: FacetCount[];
  forms: FacetCount[];
  dynamicRanges: FacetCount[];
  threeD: number;
  contents: FacetCount[];
}
