// The card records the library page shows, and the texts and measures drawn from them.
import type { ImageRef } from '../images';

export interface LibraryItem {
  id: string;
  kind: string;
  title: string;
  originalTitle: string;
  year: number | null;
  editionCount: number;
  watched: boolean;
  liked: boolean;
  lent: boolean;
  outsideCollection: boolean;
  poster: ImageRef | null;
  matchedTitle: string | null;
}

export interface Mat {
  width: number;
  color: string | null;
}

export interface EditionCard {
  id: string;
  workId: string;
  title: string;
  label: string | null;
  year: number | null;
  medium: string;
  form: string | null;
  country: string | null;
  ownership: string;
  works: number;
  cover: ImageRef | null;
  coverMat: Mat | null;
  poster: ImageRef | null;
}

/** The medium with the form when it is not an original ("VIDEO_TS" or "BDMV" for a disc folder). */
export function mediumWithForm(medium: string, form: string | null, formName: (form: string) => string): string {
  if (!form || form === 'original') return medium;
  if (form === 'disc_folder') return `${medium} ${medium === 'DVD' ? 'VIDEO_TS' : 'BDMV'}`;
  return `${medium} ${formName(form)}`;
}

/** A matted cover: the padding as a share of the box width and the box's height/width ratio. */
export function matLayout(imageRatio: number, matWidth: number): { padding: number; ratio: number } {
  const r = (matWidth / 100) * Math.min(1, imageRatio);
  return {
    padding: r * Math.min(1 / (1 + 2 * r), 1.4 / (imageRatio + 2 * r)),
    ratio: (imageRatio + 2 * r) / (1 + 2 * r),
  };
}

/** The title language of the listing calls, from the "titleDisplay" setting. */
export function titleLanguageOf(display: string, uiLanguage: string, dataLanguage: string | null): string {
  if (display === 'original') return '';
  if (display === 'interface') return uiLanguage;
  if (display === 'data') return dataLanguage ? (dataLanguage.split('-')[0] ?? uiLanguage) : uiLanguage;
  return display;
}
