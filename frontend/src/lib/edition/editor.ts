// What the edition editor works out from the records alone: its starting record, its title and
// tabs, the nature and form rules, the contents, and the clean-up of disc references.
import type { Messages } from '../i18n';
import { newId } from '../ids';
import { allowedForms } from './fields';
import { topLevel, type TitleOf } from './panel';
import type { Edition, EditionItem, PanelWork } from './types';

export type Works = ReadonlyMap<string, PanelWork>;

const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
const blank = (text: string | null | undefined) => text === null || text === undefined || text.trim() === '';

export function newItem(workId: string, cutId: string | null = null): EditionItem {
  return { id: newId(), workId, cutId };
}

/** A new edition of the page's work: physical, original, owned, the work as its only item. */
export function newEdition(workId: string, id: string = newId()): Edition {
  return {
    id,
    label: null,
    medium: '',
    nature: 'physical',
    form: 'original',
    ownership: 'owned',
    lentTo: null,
    lentOn: null,
    publisher: null,
    country: null,
    releaseDate: null,
    eanUpc: null,
    derivedFromId: null,
    bonusText: null,
    notes: null,
    purchaseDate: null,
    purchasePriceCents: null,
    currency: null,
    store: null,
    packaging: null,
    slipcover: false,
    copyNumber: null,
    condition: null,
    location: null,
    onShelf: true,
    items: [newItem(workId)],
    discs: [],
    files: [],
    videoTracks: [],
    audioTracks: [],
    subtitleTracks: [],
    tagIds: [],
    externalIds: [],
    createdAt: 0,
    updatedAt: 0,
  };
}

/** A copy to own again: new identifiers throughout, no lending, purchase or files. */
export function duplicateEdition(source: Edition, copySuffix: string, id: string = newId()): Edition {
  const out = copy(source);
  out.id = id;
  out.label = blank(source.label) ? null : `${source.label as string}${copySuffix}`;
  if (source.ownership === 'lent') out.ownership = 'owned';
  out.lentTo = null;
  out.lentOn = null;
  out.purchaseDate = null;
  out.purchasePriceCents = null;
  out.store = null;
  out.copyNumber = null;
  out.condition = null;
  out.items = out.items.map((item) => ({ ...item, id: newId() }));
  const discIds = new Map<string, string>();
  out.discs = out.discs.map((disc) => {
    const fresh = newId();
    discIds.set(disc.id, fresh);
    return { ...disc, id: fresh };
  });
  const moved = (discId: string | null) => (discId === null ? null : (discIds.get(discId) ?? null));
  out.videoTracks = out.videoTracks.map((t) => ({ ...t, id: newId(), discId: moved(t.discId), mediaFileId: null }));
  out.audioTracks = out.audioTracks.map((t) => ({ ...t, id: newId(), discId: moved(t.discId), mediaFileId: null }));
  out.subtitleTracks = out.subtitleTracks.map((t) => ({ ...t, id: newId(), discId: moved(t.discId), mediaFileId: null }));
  out.files = [];
  out.createdAt = 0;
  out.updatedAt = 0;
  return out;
}

export interface Opening {
  record: Edition;
  /** No stored edition has the identifier. */
  isNew: boolean;
  /** The edition the record copies, whose images follow after the first save. */
  copyOf: string | null;
}

export function openingRecord(
  editions: readonly Edition[],
  workId: string,
  editionId: string | null,
  copyFrom: string | null,
  copySuffix: string,
): Opening {
  const stored = editionId === null ? undefined : editions.find((e) => e.id === editionId);
  if (stored) return { record: copy(stored), isNew: false, copyOf: null };
  const source = copyFrom === null ? undefined : editions.find((e) => e.id === copyFrom);
  if (source) return { record: duplicateEdition(source, copySuffix), isNew: true, copyOf: source.id };
  return { record: newEdition(workId, editionId ?? undefined), isNew: true, copyOf: null };
}

export function editorTitle(edition: Pick<Edition, 'label' | 'medium'>, isNew: boolean, m: Messages): string {
  const e = m.editionEditor;
  if (isNew) return e.newEdition;
  if (!blank(edition.label)) return (edition.label as string).trim();
  if (!blank(edition.medium)) return edition.medium.trim();
  return e.editEdition;
}

export interface EditorTab {
  id: string;
  label: string;
  prefixes: string[];
}

const generalPrefixes = [
  'label', 'medium', 'nature', 'ownership', 'lentTo', 'lentOn', 'publisher', 'country', 'releaseDate',
  'eanUpc', 'onShelf', 'derivedFromId', 'items', 'tagIds', 'externalIds',
];
const purchasePrefixes = [
  'purchaseDate', 'purchasePriceCents', 'store', 'packaging', 'slipcover', 'copyNumber', 'condition', 'location', 'currency',
];

export function editorTabs(edition: Edition, m: Messages): EditorTab[] {
  const e = m.editionEditor;
  const counted = (label: string, n: number) => (n > 0 ? e.counted(label, n) : label);
  return [
    { id: 'general', label: e.tabs.general, prefixes: generalPrefixes },
    { id: 'collection', label: e.tabs.collection, prefixes: purchasePrefixes },
    { id: 'discs', label: counted(e.tabs.discs, edition.discs.length), prefixes: ['discs'] },
    { id: 'video', label: counted(e.tabs.video, edition.videoTracks.length), prefixes: ['videoTracks'] },
    { id: 'audio', label: counted(e.tabs.audio, edition.audioTracks.length), prefixes: ['audioTracks'] },
    { id: 'subtitles', label: counted(e.tabs.subtitles, edition.subtitleTracks.length), prefixes: ['subtitleTracks'] },
    { id: 'files', label: counted(e.tabs.files, edition.files.length), prefixes: ['files'] },
    { id: 'bonus', label: e.tabs.bonus, prefixes: ['bonusText', 'notes'] },
    { id: 'images', label: e.tabs.images, prefixes: [] },
  ];
}

const sameText = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/**
 * The rules that follow a change: a digital medium makes the nature digital; a new nature keeps an
 * allowed form, else takes "original" (physical) or none (digital). Answers the medium and nature
 * to compare the next change with.
 */
export function applyRules(
  record: Pick<Edition, 'medium' | 'nature' | 'form'>,
  before: { medium: string; nature: string },
  digitalMediums: readonly string[],
): { medium: string; nature: string } {
  if (record.medium !== before.medium && !blank(record.medium) && digitalMediums.some((d) => sameText(d, record.medium)))
    record.nature = 'digital';
  if (record.nature !== before.nature) {
    const allowed = allowedForms(record.nature);
    if (record.form === null || !allowed.includes(record.form)) record.form = record.nature === 'physical' ? 'original' : null;
  }
  return { medium: record.medium, nature: record.nature };
}

/** Tracks and files naming a disc the edition no longer has lose the reference; answers how many. */
export function cleanDiscReferences(edition: Pick<Edition, 'discs' | 'files' | 'videoTracks' | 'audioTracks' | 'subtitleTracks'>): number {
  const ids = new Set(edition.discs.map((d) => d.id));
  let cleaned = 0;
  for (const list of [edition.videoTracks, edition.audioTracks, edition.subtitleTracks, edition.files] as { discId: string | null }[][])
    for (const row of list)
      if (row.discId !== null && !ids.has(row.discId)) {
        row.discId = null;
        cleaned++;
      }
  return cleaned;
}

/** The top-level works the edition's items lead to; an unknown work stands for itself. */
export function rootWorks(edition: Pick<Edition, 'items'>, works: Works): string[] {
  const roots: string[] = [];
  for (const item of edition.items) {
    const work = works.get(item.workId);
    const root = work ? topLevel(work, works).id : item.workId;
    if (!roots.includes(root)) roots.push(root);
  }
  return roots;
}

/** Whether the edition would stay on the page: an item keeps the page's work or one of its children. */
export function keepsPageWork(edition: Pick<Edition, 'items'>, pageWorks: ReadonlySet<string>): boolean {
  return edition.items.some((i) => pageWorks.has(i.workId));
}

// Takes out one item; a work left without item leaves every disc and file too.
function takeOut(edition: Pick<Edition, 'items' | 'discs' | 'files'>, index: number): void {
  const [item] = edition.items.splice(index, 1);
  if (!item || edition.items.some((i) => i.workId === item.workId)) return;
  for (const holder of [...edition.discs, ...edition.files])
    if (holder.workIds.includes(item.workId)) holder.workIds = holder.workIds.filter((id) => id !== item.workId);
}

/** The remove button of the contents: never on the only item. */
export function removeItem(edition: Pick<Edition, 'items' | 'discs' | 'files'>, index: number): void {
  if (index >= 0 && index < edition.items.length && edition.items.length > 1) takeOut(edition, index);
}

/** A check box of the series page: ticking adds an item of the work, unticking takes out its first one. */
export function setHeld(edition: Pick<Edition, 'items' | 'discs' | 'files'>, workId: string, held: boolean): void {
  const index = edition.items.findIndex((i) => i.workId === workId);
  if (held && index < 0) edition.items.push(newItem(workId));
  if (!held && index >= 0) takeOut(edition, index);
}

/** The cut that "Add another version" would take after this item, when it is its work's last one. */
export function nextVersion(items: readonly EditionItem[], index: number, works: Works): string | null {
  const item = items[index];
  if (!item) return null;
  const later = items.slice(index + 1).some((i) => i.workId === item.workId);
  if (later) return null;
  const used = new Set(items.filter((i) => i.workId === item.workId).map((i) => i.cutId));
  const cut = (works.get(item.workId)?.cuts ?? []).find((c) => !used.has(c.id));
  return cut ? cut.id : null;
}

export function addVersion(items: EditionItem[], index: number, works: Works): void {
  const cut = nextVersion(items, index, works);
  const item = items[index];
  if (cut !== null && item) items.splice(index + 1, 0, newItem(item.workId, cut));
}

/** A work of the contents: its top's title and year, then each title down to it, joined by " — ". */
export function itemLabel(workId: string, works: Works, titleOf: TitleOf): string {
  const work = works.get(workId);
  if (!work) return '?';
  const chain: PanelWork[] = [work];
  const seen = new Set([work.id]);
  let current = work;
  while (current.parentId) {
    const parent = works.get(current.parentId);
    if (!parent || seen.has(parent.id)) break;
    seen.add(parent.id);
    chain.unshift(parent);
    current = parent;
  }
  const [top, ...below] = chain as [PanelWork, ...PanelWork[]];
  const head = top.year !== null && top.year !== undefined ? `${titleOf(top)} (${top.year})` : titleOf(top);
  return [head, ...below.map((w) => w.originalTitle)].join(' — ');
}

const numberText = (n: number | null | undefined) => (n === null || n === undefined ? '?' : String(n));

export interface WorkOption {
  id: string;
  name: string;
}

/**
 * The works a disc or a file can name: on a series page the seasons and episodes the edition
 * reaches, then the other works of its items.
 */
export function workOptions(
  edition: Pick<Edition, 'items'>,
  page: PanelWork,
  children: readonly PanelWork[],
  works: Works,
  titleOf: TitleOf,
): WorkOption[] {
  const held = new Set(edition.items.map((i) => i.workId));
  const out: WorkOption[] = [];
  const own = new Set([page.id, ...children.map((c) => c.id)]);
  if (page.kind === 'series') {
    const seasons = children.filter((c) => c.kind === 'season' && c.parentId === page.id);
    const wholeSeries = held.has(page.id);
    for (const season of seasons) {
      const episodes = children.filter((c) => c.kind === 'episode' && c.parentId === season.id);
      const seasonIn = wholeSeries || held.has(season.id);
      const reached = episodes.filter((ep) => seasonIn || held.has(ep.id));
      if (seasonIn) out.push({ id: season.id, name: `S${numberText(season.number)} — ${season.originalTitle}` });
      for (const ep of reached)
        out.push({ id: ep.id, name: `S${numberText(season.number)} E${numberText(ep.number)} — ${ep.originalTitle}` });
    }
  }
  for (const item of edition.items) {
    if (page.kind === 'series' && own.has(item.workId)) continue;
    if (out.some((o) => o.id === item.workId)) continue;
    out.push({ id: item.workId, name: itemLabel(item.workId, works, titleOf) });
  }
  return out;
}

/** Consecutive numbers as ranges: 1, 2, 3, 5 → "E1–3, E5". */
export function episodeRanges(numbers: readonly number[]): string {
  const sorted = [...new Set(numbers)].sort((a, b) => a - b);
  const parts: string[] = [];
  for (let i = 0; i < sorted.length; ) {
    let j = i;
    while (j + 1 < sorted.length && (sorted[j + 1] as number) === (sorted[j] as number) + 1) j++;
    parts.push(i === j ? `E${sorted[i]}` : `E${sorted[i]}–${sorted[j]}`);
    i = j + 1;
  }
  return parts.join(', ');
}

/** The works column's text: episodes gathered per season ("S1 E1–3, E5"), other works by title. */
export function worksSummary(workIds: readonly string[], works: Works, titleOf: TitleOf): string {
  const seasons = new Map<string, { number: number; episodes: number[] }>();
  const others: string[] = [];
  for (const id of workIds) {
    const work = works.get(id);
    if (!work) continue;
    const season = work.kind === 'episode' && work.parentId ? works.get(work.parentId) : undefined;
    if (work.kind === 'episode' && season?.kind === 'season' && typeof season.number === 'number' && typeof work.number === 'number') {
      const group = seasons.get(season.id) ?? { number: season.number, episodes: [] };
      group.episodes.push(work.number);
      seasons.set(season.id, group);
    } else others.push(work.kind === 'season' ? work.originalTitle : titleOf(work));
  }
  const gathered = [...seasons.values()].sort((a, b) => a.number - b.number).map((s) => `S${s.number} ${episodeRanges(s.episodes)}`);
  return [...gathered, ...others].join(' · ');
}

export interface Fingerprint {
  algorithm: string;
  value: string;
}

/** Puts a computed fingerprint on its file: added when the file has none of that kind, else replaced when asked. */
export function takeFingerprint(
  files: readonly { id: string; hashes: Fingerprint[] }[],
  fileId: string,
  hash: Fingerprint,
  replace: boolean,
): boolean {
  const file = files.find((f) => f.id === fileId);
  if (!file) return false;
  const same = file.hashes.find((h) => h.algorithm === hash.algorithm);
  if (!same) {
    file.hashes.push({ algorithm: hash.algorithm, value: hash.value });
    return true;
  }
  if (!replace || same.value === hash.value) return false;
  same.value = hash.value;
  return true;
}

interface Outcomes {
  outcomes: Record<string, { result?: { algorithm: string; value: string; check: string } | null } | undefined>;
  recorded: number;
}

export interface NewFingerprint {
  fileId: string;
  hash: Fingerprint;
  replace: boolean;
}

/**
 * What the fingerprint jobs recorded between two states of their store: each new outcome that
 * added a hash, and each mismatch whose computed value was recorded over the stored one.
 */
export function recordedFingerprints(before: Outcomes, after: Outcomes): NewFingerprint[] {
  const out: NewFingerprint[] = [];
  for (const [fileId, outcome] of Object.entries(after.outcomes)) {
    const result = outcome?.result;
    if (outcome !== before.outcomes[fileId] && result?.check === 'added')
      out.push({ fileId, hash: { algorithm: result.algorithm, value: result.value }, replace: false });
  }
  if (after.recorded > before.recorded)
    for (const [fileId, outcome] of Object.entries(before.outcomes)) {
      const result = outcome?.result;
      if (result?.check === 'mismatch' && !(fileId in after.outcomes))
        out.push({ fileId, hash: { algorithm: result.algorithm, value: result.value }, replace: true });
    }
  return out;
}
