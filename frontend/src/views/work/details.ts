// The records of the work page, as `work_details` answers them.
import type { ImageCrop } from '../../lib/images';
import type { TitleChoice, WorkTitle } from '../../lib/titles';

export interface Release {
  id: string;
  date: string;
  country?: string | null;
  kind?: string | null;
  note?: string | null;
}

export interface Cut {
  id: string;
  name: string;
  runtimeMin?: number | null;
  notes?: string | null;
}

export interface Credit {
  id: string;
  personId: string;
  personName: string;
  role: string;
  character?: string | null;
}

export interface Viewing {
  id: string;
  watchedOn: string | null;
  editionId: string | null;
  rating: number | null;
  notes: string | null;
}

export interface WatchlistEntry {
  addedOn: string;
  editionId: string | null;
  [member: string]: unknown;
}

export interface ExternalId {
  provider: string;
  value: string;
  label: string | null;
}

export interface Work {
  id: string;
  kind: string;
  parentId: string | null;
  number: number | null;
  originalTitle: string;
  originalLanguages: string[];
  originalLanguageText: string | null;
  year: number | null;
  runtimeMin: number | null;
  overview: string | null;
  categoryId: string | null;
  notes: string | null;
  certification: string | null;
  certificationCountry: string | null;
  releases: Release[];
  airDate: string | null;
  trailerUrl: string | null;
  aspectRatio: string | null;
  countries: string[];
  studios: string[];
  titles: WorkTitle[];
  mainTitle: TitleChoice | null;
  secondaryTitles: TitleChoice[] | null;
  cuts: Cut[];
  genreIds: string[];
  credits: Credit[];
  externalIds: ExternalId[];
  tagIds: string[];
  personalRating: number | null;
  liked: boolean;
  viewings: Viewing[];
  watchlist: WatchlistEntry | null;
  outsideCollection: boolean;
  [member: string]: unknown;
}

// The edition records are the edition panel's: one description of what work_details answers.
export type { Artwork, AudioTrack, Disc, Edition, EditionItem, VideoTrack } from '../../lib/edition/types';
import type { Artwork, Edition } from '../../lib/edition/types';

export interface WorkDetails {
  work: Work;
  children: Work[];
  editions: Edition[];
  others: Work[];
  artworks: Artwork[];
}

export const ownedByWork = (a: Artwork, workId: string) => 'work' in a.owner && a.owner.work === workId;
export const ownedByEdition = (a: Artwork, editionId: string) => 'edition' in a.owner && a.owner.edition === editionId;
