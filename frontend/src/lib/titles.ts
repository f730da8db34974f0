// Which title of a work is shown first and which titles stand under it.
import { titleLanguageOf } from './library/cards';

export type TitleChoice = { kind: 'original' } | { kind: 'title'; id: string };

export interface WorkTitle {
  id: string;
  title: string;
  kind: 'localized' | 'alternative';
  languageCode?: string | null;
  region?: string | null;
}

export interface TitledWork {
  originalTitle: string;
  titles?: WorkTitle[] | null;
  mainTitle?: TitleChoice | null;
  secondaryTitles?: TitleChoice[] | null;
}

/** Where a shown title comes from: the original title, or one of the work's titles. */
export type TitleOrigin = { kind: 'original' } | { kind: 'title'; title: WorkTitle };

export interface ShownTitle {
  text: string;
  origin: TitleOrigin;
}

// The title language of a display setting; '' stands for none (the original title).
export function titleLanguage(display: string, uiLanguage: string, dataLanguage: string | null): string {
  return titleLanguageOf(display, uiLanguage, dataLanguage);
}

const titlesOf = (work: TitledWork): WorkTitle[] => work.titles ?? [];

function chosen(work: TitledWork, choice: TitleChoice): ShownTitle | null {
  if (choice.kind === 'original') return { text: work.originalTitle, origin: { kind: 'original' } };
  const title = titlesOf(work).find((t) => t.id === choice.id);
  return title ? { text: title.title, origin: { kind: 'title', title } } : null;
}

function localizedIn(work: TitledWork, language: string): ShownTitle | null {
  if (language === '') return null;
  const title = titlesOf(work).find((t) => t.kind === 'localized' && t.languageCode === language);
  return title ? { text: title.title, origin: { kind: 'title', title } } : null;
}

export function shownTitle(work: TitledWork, language: string): ShownTitle {
  if (work.mainTitle) {
    const main = chosen(work, work.mainTitle);
    if (main) return main;
  }
  return localizedIn(work, language) ?? { text: work.originalTitle, origin: { kind: 'original' } };
}

export function displayTitle(work: TitledWork, language: string): string {
  return shownTitle(work, language).text;
}

// Two spellings of one title compare equal: composed, lower case, typographic quotes, dashes and
// ellipsis plain, no white space.
export function comparableTitle(text: string): string {
  return text
    .normalize('NFC')
    .toLowerCase()
    .replace(/[\u2019\u2018\u02bc`\u00b4]/g, "'")
    .replace(/[\u201c\u201d\u00ab\u00bb\u201e]/g, '"')
    .replace(/[\u2010\u2011\u2012\u2013\u2014\u2015]/g, '-')
    .replace(/\u2026/g, '...')
    .replace(/\s+/gu, '');
}

export interface SecondaryContext {
  /** The secondary titles setting; null means ["original"]. */
  setting: readonly string[] | null;
  uiLanguage: string;
  dataLanguage: string | null;
}

export function secondaryTitles(work: TitledWork, language: string, context: SecondaryContext): ShownTitle[] {
  const own = work.secondaryTitles ?? null;
  // A stored list that names only titles gone meanwhile counts as no list at all.
  const usable = own !== null && (own.length === 0 || own.some((c) => chosen(work, c) !== null)) ? own : null;
  const candidates: (ShownTitle | null)[] =
    usable !== null
      ? usable.map((c) => chosen(work, c))
      : (context.setting ?? ['original']).map((entry) =>
          entry === 'original'
            ? chosen(work, { kind: 'original' })
            : localizedIn(work, titleLanguage(entry, context.uiLanguage, context.dataLanguage)),
        );
  const seen = new Set([comparableTitle(displayTitle(work, language))]);
  const out: ShownTitle[] = [];
  for (const candidate of candidates) {
    if (!candidate || candidate.text.trim() === '') continue;
    const key = comparableTitle(candidate.text);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(candidate);
  }
  return out;
}
