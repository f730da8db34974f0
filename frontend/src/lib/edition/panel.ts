// What the edition panel of the work page shows, worked out from the records alone: the works it
// names, the contents line, the disc rows and their tabs, the tracks of a row and the badges.
import type { Messages } from '../i18n';
import type { AudioTrack, Disc, Edition, PanelWork, SubtitleTrack, VideoTrack, WorkDetails } from './types';

export type TitleOf = (work: PanelWork) => string;

/** The works the panel can name: the page's work, its children, then the others. */
export function panelWorks(details: Pick<WorkDetails, 'work' | 'children' | 'others'>): Map<string, PanelWork> {
  const works = new Map<string, PanelWork>();
  for (const w of [details.work, ...details.children, ...details.others]) if (!works.has(w.id)) works.set(w.id, w);
  return works;
}

/** The top of a work's family; a parent the panel does not know, or a loop, stops the climb. */
export function topLevel(work: PanelWork, works: ReadonlyMap<string, PanelWork>): PanelWork {
  let current = work;
  const seen = new Set<string>([work.id]);
  while (current.parentId) {
    const parent = works.get(current.parentId);
    if (!parent || seen.has(parent.id)) break;
    seen.add(parent.id);
    current = parent;
  }
  return current;
}

export function editionName(edition: Pick<Edition, 'label' | 'medium'>): string {
  return edition.label && edition.label.trim() !== '' ? edition.label : edition.medium;
}

const pad2 = (n: number | null) => (n === null ? '??' : String(n).padStart(2, '0'));

/** An episode as its season and episode code, a season as its code; other works by their title. */
export function workCode(work: PanelWork, works: ReadonlyMap<string, PanelWork>, titleOf: TitleOf): string {
  if (work.kind === 'episode') {
    const season = work.parentId ? works.get(work.parentId) : undefined;
    return `S${pad2(season?.kind === 'season' ? season.number : null)}E${pad2(work.number)}`;
  }
  if (work.kind === 'season') return `S${pad2(work.number)}`;
  return titleOf(work);
}

export interface HeldWork {
  top: PanelWork;
  title: string;
  /** The top-level work to link to, none for the page's own work. */
  link: string | null;
  versions: string[];
}

export interface Contents {
  boxSet: { count: number; works: HeldWork[] } | null;
  /** "Contains" (series page) or "Version", with its text. */
  line: { heading: 'contains' | 'version'; text: string } | null;
}

function heldTitle(work: PanelWork, top: PanelWork, works: ReadonlyMap<string, PanelWork>, titleOf: TitleOf): string {
  const head = top.year !== null && top.year !== undefined ? `${titleOf(top)} (${top.year})` : titleOf(top);
  const parts = [head];
  if (work.id !== top.id) {
    const parent = work.parentId ? works.get(work.parentId) : undefined;
    if (work.kind === 'episode' && parent && parent.id !== top.id) parts.push(parent.originalTitle);
    parts.push(work.originalTitle);
  }
  return parts.join(' — ');
}

function cutNames(work: PanelWork | undefined, ids: readonly string[]): string[] {
  return ids.map((id) => work?.cuts?.find((c) => c.id === id)?.name ?? id);
}

export function contents(edition: Edition, details: WorkDetails, titleOf: TitleOf): Contents {
  const works = panelWorks(details);
  const held = edition.items.map((item) => works.get(item.workId)).filter((w): w is PanelWork => w !== undefined);
  const tops = [...new Set(held.map((w) => topLevel(w, works).id))];
  if (tops.length > 1) {
    const lines: HeldWork[] = [];
    const seen = new Set<string>();
    for (const item of edition.items) {
      if (seen.has(item.workId)) continue;
      const work = works.get(item.workId);
      if (!work) continue;
      seen.add(item.workId);
      const top = topLevel(work, works);
      const cuts = edition.items.filter((i) => i.workId === item.workId && i.cutId).map((i) => i.cutId as string);
      lines.push({
        top,
        title: heldTitle(work, top, works, titleOf),
        link: top.id === details.work.id ? null : top.id,
        versions: cutNames(work, cuts),
      });
    }
    return { boxSet: { count: tops.length, works: lines }, line: null };
  }
  const heading = details.work.kind === 'series' ? 'contains' : 'version';
  const cuts = cutNames(
    details.work,
    edition.items.filter((i) => i.cutId).map((i) => i.cutId as string),
  );
  if (cuts.length > 0) return { boxSet: null, line: { heading, text: [...new Set(cuts)].join(', ') } };
  const children = details.children.filter((c) => edition.items.some((i) => i.workId === c.id));
  if (children.length > 0) return { boxSet: null, line: { heading, text: children.map((c) => c.originalTitle).join(', ') } };
  return { boxSet: null, line: null };
}

/** The name of the edition this one was made from, when the page shows it. */
export function madeFrom(edition: Edition, editions: readonly Edition[]): string | null {
  if (!edition.derivedFromId) return null;
  const source = editions.find((e) => e.id === edition.derivedFromId);
  return source ? editionName(source) : null;
}

export interface DiscRow {
  /** From 1 for discs in disc order; 0 for the tracks without a disc. */
  number: number;
  disc: Disc | null;
  video: VideoTrack[];
  audio: AudioTrack[];
  subtitles: SubtitleTrack[];
  empty: boolean;
}

// A track pointing at a disc this edition does not have belongs with the tracks without a disc.
function onDisc(discId: string | null, discs: ReadonlySet<string>): string | null {
  return discId && discs.has(discId) ? discId : null;
}

export function discRows(edition: Edition): DiscRow[] {
  const ids = new Set(edition.discs.map((d) => d.id));
  const row = (number: number, disc: Disc | null): DiscRow => {
    const id = disc?.id ?? null;
    const video = edition.videoTracks.filter((t) => onDisc(t.discId, ids) === id);
    const audio = edition.audioTracks.filter((t) => onDisc(t.discId, ids) === id);
    const subtitles = edition.subtitleTracks.filter((t) => onDisc(t.discId, ids) === id);
    return { number, disc, video, audio, subtitles, empty: video.length + audio.length + subtitles.length === 0 };
  };
  const rows = edition.discs.map((d, i) => row(i + 1, d));
  const loose = row(0, null);
  if (!loose.empty) rows.push(loose);
  return rows;
}

export interface DiscLayout {
  /** The rows listed under "Discs". */
  listed: DiscRow[];
  tabs: boolean;
}

export function discLayout(rows: readonly DiscRow[]): DiscLayout {
  const tabs = rows.filter((r) => !r.empty).length >= 2;
  return { listed: tabs ? [...rows] : rows.filter((r) => r.disc !== null), tabs };
}

export function defaultRow(rows: readonly DiscRow[]): number | null {
  const chosen = rows.find((r) => r.video.length > 0) ?? rows.find((r) => !r.empty) ?? rows[0];
  return chosen ? chosen.number : null;
}

export function discName(row: Pick<DiscRow, 'number' | 'disc'>, m: Messages): string {
  if (!row.disc) return m.edition.panel.noDisc;
  return row.disc.medium && row.disc.medium.trim() !== '' ? row.disc.medium : m.edition.panel.disc(row.number);
}

/** The heading of a chosen tab: "Disc {n}" with the disc's medium or label. */
export function tabHeading(row: DiscRow, m: Messages): string {
  if (!row.disc) return m.edition.panel.noDisc;
  const extra = row.disc.medium || row.disc.label;
  return [m.edition.panel.disc(row.number), extra].filter((p) => p).join(' · ');
}

export interface Badge {
  text: string;
  strong: boolean;
}

/** The badges of a video track and audio tracks: resolution, dynamic range, 3D, object audio. */
export function trackBadges(video: VideoTrack | undefined, audio: readonly AudioTrack[], m: Messages): Badge[] {
  const v = m.edition.video;
  const out: Badge[] = [];
  if (video) {
    if (video.resolution) out.push({ text: video.resolution, strong: false });
    if (video.dolbyVision) out.push({ text: v.dolbyVision, strong: true });
    if (video.hdr10Plus) out.push({ text: v.hdr10Plus, strong: true });
    if (video.hdr10) out.push({ text: v.hdr10, strong: false });
    if (video.hlg) out.push({ text: v.hlg, strong: false });
    if (video.is3d) out.push({ text: v.is3d, strong: false });
  }
  const formats = new Set<string>();
  for (const a of audio) if (a.objectFormat && !formats.has(a.objectFormat)) formats.add(a.objectFormat);
  for (const f of formats) out.push({ text: f, strong: true });
  return out;
}

export interface TrackSet {
  video: VideoTrack[];
  audio: AudioTrack[];
  subtitles: SubtitleTrack[];
}

export function shownTracks(edition: Edition, rows: readonly DiscRow[], tabs: boolean, chosen: number | null): TrackSet {
  if (tabs) {
    const row = rows.find((r) => r.number === chosen);
    return row ? { video: row.video, audio: row.audio, subtitles: row.subtitles } : { video: [], audio: [], subtitles: [] };
  }
  return { video: edition.videoTracks, audio: edition.audioTracks, subtitles: edition.subtitleTracks };
}
