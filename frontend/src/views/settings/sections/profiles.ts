// Import profiles: chains of sources, with fields that take another source first.
export type ProfileKind = 'both' | 'movie' | 'series';

export interface FieldFirst {
  field: string;
  source: string;
}

export interface ImportProfile {
  id: string;
  name: string;
  kind: ProfileKind;
  sources: string[];
  firsts: FieldFirst[];
}

export const profileKinds: readonly ProfileKind[] = ['both', 'movie', 'series'];

// "externalIds" is never offered: the ids always come from every source.
export const exceptionFields: readonly string[] = [
  'originalTitle', 'originalLanguages', 'year', 'runtimeMin', 'releases', 'certification', 'overview',
  'titles', 'genreIds', 'countries', 'studios', 'credits', 'trailerUrl', 'seasons',
];

export function offeredFields(profile: ImportProfile): string[] {
  return exceptionFields.filter(
    (f) => !(f === 'seasons' && profile.kind === 'movie') && !profile.firsts.some((x) => x.field === f),
  );
}

export function withoutSource(profile: ImportProfile, source: string): ImportProfile {
  return {
    ...profile,
    sources: profile.sources.filter((s) => s !== source),
    firsts: profile.firsts.filter((x) => x.source !== source),
  };
}

export function canSave(profile: ImportProfile): boolean {
  return profile.name.trim() !== '' && profile.sources.length >= 2;
}

// The stored list with the profile in place of the one of the same id, or appended.
export function withProfile(list: readonly ImportProfile[], profile: ImportProfile): ImportProfile[] {
  const saved = { ...profile, name: profile.name.trim() };
  return list.some((p) => p.id === profile.id) ? list.map((p) => (p.id === profile.id ? saved : p)) : [...list, saved];
}

export function asProfiles(value: readonly unknown[]): ImportProfile[] {
  return value.map((v) => {
    const p = (v ?? {}) as Partial<ImportProfile>;
    return {
      id: String(p.id ?? ''),
      name: String(p.name ?? ''),
      kind: profileKinds.includes(p.kind as ProfileKind) ? (p.kind as ProfileKind) : 'both',
      sources: Array.isArray(p.sources) ? p.sources.map(String) : [],
      firsts: Array.isArray(p.firsts) ? p.firsts.map((f) => ({ field: String(f.field), source: String(f.source) })) : [],
    };
  });
}
