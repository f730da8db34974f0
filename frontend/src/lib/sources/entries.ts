// The shared list of metadata sources as the page sees it, and what their patterns read in a query.
import { get, writable } from 'svelte/store';
import { api } from '../api';

export type Kind = 'movie' | 'series';
export type Needs = 'setting' | 'preparation';

export interface SourceEntry {
  id: string;
  name: string;
  available: boolean;
  needs: Needs | null;
  attribution: string | null;
  attributionLink: string | null;
  logo: string | null;
  searchPlaceholder: string;
  movieProvider: string | null;
  seriesProvider: string | null;
  idPattern: RegExp | null;
  linkPattern: RegExp | null;
  seriesLinkPattern: RegExp | null;
}

// Queries longer than this are never tested against a source's patterns.
export const patternLimit = 2048;

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

/** A source's pattern, or none when it is absent or does not compile. */
export function compilePattern(pattern: unknown, ignoreCase: boolean): RegExp | null {
  if (typeof pattern !== 'string' || pattern === '') return null;
  try {
    return new RegExp(pattern, ignoreCase ? 'i' : '');
  } catch {
    return null;
  }
}

export function sourceEntry(raw: Record<string, unknown>): SourceEntry {
  const id = String(raw.id ?? '');
  const name = text(raw.name) ?? id;
  const needs = raw.needs === 'setting' || raw.needs === 'preparation' ? raw.needs : null;
  return {
    id,
    name,
    available: raw.ready === true || (raw.ready === undefined && raw.available === true),
    needs,
    attribution: text(raw.attribution),
    attributionLink: text(raw.attributionLink),
    logo: text(raw.logo),
    searchPlaceholder: text(raw.searchHint) ?? name,
    movieProvider: text(raw.movieProvider),
    seriesProvider: text(raw.seriesProvider),
    idPattern: compilePattern(raw.idPattern, false),
    linkPattern: compilePattern(raw.linkPattern, true),
    seriesLinkPattern: compilePattern(raw.seriesLinkPattern, true),
  };
}

export function sourceEntries(answer: unknown): SourceEntry[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((s): s is Record<string, unknown> => typeof s === 'object' && s !== null && typeof s.id === 'string')
    .map(sourceEntry);
}

export const providerOf = (source: SourceEntry, kind: Kind): string | null =>
  kind === 'series' ? source.seriesProvider : source.movieProvider;

/** The value stored under the source's provider for that kind, or none when it is empty. */
export function knownId(
  externalIds: readonly { provider: string; value: string }[],
  source: SourceEntry,
  kind: Kind,
): string | null {
  const provider = providerOf(source, kind);
  if (provider === null) return null;
  const found = externalIds.find((e) => e.provider === provider);
  return found && found.value !== '' ? found.value : null;
}

export interface LinkMatch {
  id: string;
  kind: Kind | null;
}

function firstGroup(pattern: RegExp | null, query: string): string | null {
  if (pattern === null) return null;
  const m = pattern.exec(query);
  return m && m[1] ? m[1] : null;
}

/** A link to an entry of the source, series links first. */
export function parseLink(source: SourceEntry, query: string): LinkMatch | null {
  const trimmed = query.trim();
  if (trimmed.length > patternLimit) return null;
  const series = firstGroup(source.seriesLinkPattern, trimmed);
  if (series !== null) return { id: series, kind: 'series' };
  const movie = firstGroup(source.linkPattern, trimmed);
  if (movie !== null) return { id: movie, kind: source.seriesLinkPattern ? 'movie' : null };
  return null;
}

/** The trimmed query when it is an id of the source. */
export function parseId(source: SourceEntry, query: string): string | null {
  const trimmed = query.trim();
  if (trimmed === '' || trimmed.length > patternLimit || source.idPattern === null) return null;
  return source.idPattern.test(trimmed) ? trimmed : null;
}

export type LinkStep = { go: 'search' } | { go: 'fetch'; id: string; kind: Kind } | { go: 'refuse'; link: Kind };

/** What a query does in the search step: a link fetches at once, maybe switching the kind first. */
export function linkStep(source: SourceEntry, query: string, kind: Kind, canSwitch: boolean): LinkStep {
  const link = parseLink(source, query);
  if (link === null) return { go: 'search' };
  if (link.kind === null || link.kind === kind) return { go: 'fetch', id: link.id, kind };
  if (!canSwitch) return { go: 'refuse', link: link.kind };
  return { go: 'fetch', id: link.id, kind: link.kind };
}

export interface SourceTexts {
  needsSetting: string;
  needsPreparation: string;
  notInstalled: string;
}

export function reasonOf(source: SourceEntry | undefined, t: SourceTexts): string {
  if (!source) return t.notInstalled;
  return source.needs === 'setting' ? t.needsSetting : t.needsPreparation;
}

export interface ProfileEntry {
  id: string;
  name: string;
  kind: 'movie' | 'series' | 'both';
  sources: string[];
  installed: SourceEntry[];
}

export function profileEntries(profiles: readonly unknown[], sources: readonly SourceEntry[]): ProfileEntry[] {
  return profiles
    .filter((p): p is Record<string, unknown> => typeof (p as { id?: unknown } | null)?.id === 'string')
    .map((p) => {
      const ids = Array.isArray(p.sources) ? p.sources.filter((s): s is string => typeof s === 'string') : [];
      const kind = p.kind === 'movie' || p.kind === 'series' ? p.kind : 'both';
      return {
        id: p.id as string,
        name: typeof p.name === 'string' ? p.name : '',
        kind,
        sources: ids,
        installed: ids.map((id) => sources.find((s) => s.id === id)).filter((s): s is SourceEntry => s !== undefined),
      };
    });
}

export function profileApplies(profile: ProfileEntry, workKind: string, neverSaved: boolean): boolean {
  return neverSaved || profile.kind === 'both' || profile.kind === workKind;
}

export interface ImportEntry {
  label: string;
  disabled: boolean;
  tooltip: string;
  separator: boolean;
  source: SourceEntry;
  profile: ProfileEntry | null;
}

export interface EntryTexts extends SourceTexts {
  importFrom: (name: string) => string;
  profileItem: (profile: string, sources: string) => string;
}

/** The work editor's import controls: none, one button, or the items of a menu. */
export function importEntries(
  sources: readonly SourceEntry[],
  profiles: readonly ProfileEntry[],
  workKind: string,
  neverSaved: boolean,
  t: EntryTexts,
): { single: ImportEntry | null; menu: ImportEntry[] } {
  const applying = profiles.filter((p) => profileApplies(p, workKind, neverSaved));
  const sourceItem = (s: SourceEntry, label: string): ImportEntry => ({
    label,
    disabled: !s.available,
    tooltip: s.available ? '' : reasonOf(s, t),
    separator: false,
    source: s,
    profile: null,
  });
  if (sources.length === 0) return { single: null, menu: [] };
  if (sources.length === 1 && applying.length === 0) {
    return { single: sourceItem(sources[0]!, `${t.importFrom(sources[0]!.name)}…`), menu: [] };
  }
  const menu: ImportEntry[] = sources.map((s) => sourceItem(s, s.name));
  applying.forEach((p, i) => {
    const first = sources.find((s) => s.id === p.sources[0]);
    const usable = first?.available === true;
    menu.push({
      label: t.profileItem(p.name, p.installed.map((s) => s.name).join(' › ')),
      disabled: !usable,
      tooltip: usable ? '' : reasonOf(first, t),
      separator: i === 0,
      source: first ?? sources[0]!,
      profile: p,
    });
  });
  return { single: null, menu };
}

// One list per window, replaced by each answer; a failure keeps the previous list.
const list = writable<SourceEntry[]>([]);

export const sourcesStore = {
  subscribe: list.subscribe,
  current: () => get(list),
  async load(): Promise<SourceEntry[]> {
    try {
      list.set(sourceEntries(await api.sourcesList()));
    } catch (failure) {
      console.warn('sources of metadata unavailable', failure);
    }
    return get(list);
  },
};
