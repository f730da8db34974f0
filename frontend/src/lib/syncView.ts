// What the Sync section of the settings page shows, from the sync status and the section's own state.
import type { Messages } from './i18n';
import type { SyncStatus } from './types';

export type SyncPlace =
  | { kind: 'folder'; path: string }
  | { kind: 'webdav'; url: string; user: string }
  | { kind: 's3'; endpoint: string; region: string; bucket: string; prefix: string; accessKey: string; pathStyle: boolean }
  | { kind: 'gdrive'; account: string };

export interface PeerDevice {
  id: string;
  name: string;
  os: string;
  app: string;
  updated: number;
}

export interface PlaceInfo {
  place: SyncPlace;
  label: string;
  library: boolean;
  peers: PeerDevice[];
}

export interface SyncSuggestion {
  service: string;
  path: string;
  library: boolean;
}

export interface SyncLogEntry {
  id: number;
  at: number;
  event: string;
  kind: string;
  title: string | null;
  field: string | null;
  kept: string | null;
  lost: string | null;
  restorable: boolean;
  restored: boolean;
}

export interface SyncReport {
  newer?: string[];
  arriving?: number;
  skipped?: string[];
  imagesMissing?: number;
  [member: string]: unknown;
}

export interface JoinResult {
  status: SyncStatus;
  backup: string | null;
  // For a join again: the unsent changes carried over, and those only kept in the sync log.
  carried: number;
  notCarried: number;
}

// The lines that confirm a join.
export function joinedLines(result: JoinResult, t: Messages): string[] {
  const texts = t.syncView;
  const lines = [result.backup ? texts.joinedBackup(result.backup) : texts.joined];
  if (result.carried > 0) lines.push(texts.joinedCarried(result.carried));
  if (result.notCarried > 0) lines.push(texts.joinedNotCarried(result.notCarried));
  return lines;
}

export interface DriveConnection {
  folder: PlaceInfo;
  used?: number | null;
  total?: number | null;
}

export interface WebDavForm {
  url: string;
  user: string;
  password: string;
}

export interface S3Form {
  endpoint: string;
  bucket: string;
  prefix: string;
  accessKey: string;
  secretKey: string;
  region: string;
  pathStyle: boolean;
}

export const emptyWebDav = (): WebDavForm => ({ url: '', user: '', password: '' });
export const emptyS3 = (): S3Form => ({
  endpoint: '',
  bucket: '',
  prefix: 'Reelhaven',
  accessKey: '',
  secretKey: '',
  region: '',
  pathStyle: true,
});

const filled = (text: string) => text.trim() !== '';

export function webDavReady(form: WebDavForm): boolean {
  return filled(form.url) && filled(form.user) && filled(form.password);
}

export function s3Ready(form: S3Form): boolean {
  return filled(form.endpoint) && filled(form.bucket) && filled(form.accessKey) && filled(form.secretKey);
}

export function webDavPlace(form: WebDavForm): SyncPlace {
  return { kind: 'webdav', url: form.url, user: form.user };
}

export function s3Place(form: S3Form): SyncPlace {
  return {
    kind: 's3',
    endpoint: form.endpoint,
    region: form.region,
    bucket: form.bucket,
    prefix: form.prefix,
    accessKey: form.accessKey,
    pathStyle: form.pathStyle,
  };
}

function ipv4(host: string): number[] | null {
  const parts = host.split('.');
  if (parts.length !== 4 || !parts.every((p) => /^\d{1,3}$/.test(p))) return null;
  const numbers = parts.map(Number);
  return numbers.every((n) => n <= 255) ? numbers : null;
}

// The home network, as the core judges it before it lets a plain-http address through.
export function isLocalHost(given: string): boolean {
  let host = given.toLowerCase();
  if (host.startsWith('[') && host.endsWith(']')) host = host.slice(1, -1);
  if (host.includes(':')) return host === '::1' || ['fc', 'fd', 'fe8', 'fe9', 'fea', 'feb'].some((p) => host.startsWith(p));
  const a = ipv4(host);
  if (a) {
    const [x = 0, y = 0] = a;
    return x === 10 || x === 127 || (x === 192 && y === 168) || (x === 172 && y >= 16 && y <= 31) || (x === 169 && y === 254);
  }
  if (host === '') return false;
  if (!host.includes('.')) return true;
  return ['.local', '.lan', '.home.arpa', '.internal'].some((s) => host.endsWith(s));
}

function parsed(text: string): URL | null {
  try {
    return new URL(text.trim());
  } catch {
    return null;
  }
}

// The warning under a WebDAV address: plain http to a host outside the home network.
export function plainHttpWarning(address: string): boolean {
  const url = parsed(address);
  return !!url && url.protocol === 'http:' && !isLocalHost(url.hostname);
}

// Whether the core takes this server address: http or https with a host, no credentials, no query
// or fragment, and plain http only inside the home network.
export function addressAccepted(address: string): boolean {
  const text = address.trim();
  const url = parsed(text);
  if (!url || !text.includes('://')) return false;
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
  if (url.hostname === '' || url.username !== '' || url.password !== '') return false;
  if (text.includes('?') || text.includes('#')) return false;
  return url.protocol === 'https:' || isLocalHost(url.hostname);
}

export type SectionBody = 'sample' | 'status' | 'waiting' | 'inspected' | 'server' | 'chooser';

export function sectionBody(
  status: SyncStatus | null,
  state: { waitingForGoogle: boolean; inspected: unknown; serverForm: 'webdav' | 's3' | null },
): SectionBody {
  if (status?.sample) return 'sample';
  if (status?.syncs) return 'status';
  if (state.waitingForGoogle) return 'waiting';
  if (state.inspected) return 'inspected';
  if (state.serverForm) return 'server';
  return 'chooser';
}

export interface StateLine {
  text: string;
  danger: boolean;
}

export function stateLine(
  status: SyncStatus,
  t: Messages,
  when: (ms: number) => string,
  errorText: (code: string) => string,
): StateLine {
  const s = t.syncView;
  const running = !!status.running;
  const offline = status.error === 'sync.unreachable' && !running;
  const danger = !!status.error && !running && !offline;
  let text: string;
  if (status.images) text = s.stateImages(status.images[0], status.images[1]);
  else if (running) text = s.stateSyncing;
  else if (offline) text = s.stateOffline;
  else if (status.error) text = errorText(status.error);
  else if (status.last) text = s.stateUpToDate(when(status.last));
  else text = s.stateNotYet;
  return { text, danger };
}

export function placeKind(status: SyncStatus | null): SyncPlace['kind'] {
  const kind = (status?.place as { kind?: unknown } | null | undefined)?.kind;
  return kind === 'webdav' || kind === 's3' || kind === 'gdrive' ? kind : 'folder';
}

export function kindLabel(kind: SyncPlace['kind'], t: Messages): string {
  return t.syncView.kinds[kind];
}

export function statusNotes(status: SyncStatus, t: Messages): string[] {
  const s = t.syncView;
  const report = (status.report ?? null) as SyncReport | null;
  const notes: string[] = [];
  if (report?.newer && report.newer.length > 0) notes.push(s.noteNewer(report.newer.join(', ')));
  if ((report?.arriving ?? 0) > 0) notes.push(s.noteArriving);
  for (const file of report?.skipped ?? []) notes.push(s.noteSkipped(file));
  const missing = report?.imagesMissing ?? 0;
  if (missing > 0) notes.push(s.noteImagesMissing(missing));
  return notes;
}

export function duplicatesCount(status: SyncStatus): number {
  const n = status.duplicates;
  return typeof n === 'number' && n > 0 ? n : 0;
}

const rejoinCodes = new Set(['sync.copied', 'sync.too_old', 'sync.forgotten']);
const reconnectCodes = new Set(['sync.reconnect', 'sync.auth']);

export interface StatusButtons {
  joinAgain: boolean;
  reconnect: boolean;
  syncNowPrimary: boolean;
  changeSecret: 'password' | 'secretKey' | null;
}

export function statusButtons(status: SyncStatus): StatusButtons {
  const idle = !status.running;
  const joinAgain = idle && !!status.error && rejoinCodes.has(status.error);
  const kind = placeKind(status);
  const reconnect = idle && kind === 'gdrive' && !!status.error && reconnectCodes.has(status.error);
  const changeSecret = kind === 'webdav' ? 'password' : kind === 's3' ? 'secretKey' : null;
  return { joinAgain, reconnect, syncNowPrimary: !joinAgain && !reconnect, changeSecret };
}

export function stopMessage(kind: SyncPlace['kind'], t: Messages): string {
  const s = t.syncView;
  if (kind === 'webdav' || kind === 's3') return `${s.stopMessage} ${s.stopServer}`;
  if (kind === 'gdrive') return `${s.stopMessage} ${s.stopGoogle}`;
  return s.stopMessage;
}

export interface DeviceLine {
  id: string;
  name: string;
  self: boolean;
  detail: string;
}

export function deviceLines(peers: readonly PeerDevice[], self: string | null, t: Messages, when: (ms: number) => string): DeviceLine[] {
  return peers.map((p) => ({
    id: p.id,
    name: p.name,
    self: p.id === self,
    detail: t.syncView.deviceDetail(when(p.updated), p.app),
  }));
}

// Fields whose values the log shows as yes or no.
const booleanFields = new Set(['work.liked', 'artwork.is_primary', 'work.outside_collection']);

export function logValue(field: string | null, value: string | null, t: Messages): string {
  const s = t.syncView;
  if (value === null) return s.valueNothing;
  if (field !== null && booleanFields.has(field)) return value === '1' ? s.valueYes : s.valueNo;
  return value;
}

export interface LogLine {
  id: number;
  heading: string;
  description: string;
  action: 'setBack' | 'restored' | null;
}

const own = (table: Readonly<Record<string, string>>, key: string) => (Object.hasOwn(table, key) ? table[key] : undefined);

export function logLine(entry: SyncLogEntry, t: Messages): LogLine {
  const s = t.syncView;
  const kind = own(s.logKinds, entry.kind) ?? entry.kind;
  const heading = entry.title ? `${kind} · ${entry.title}` : kind;
  let description: string;
  if (entry.event === 'conflict') {
    const field = entry.field === null ? '' : (own(s.logFields, entry.field) ?? entry.field);
    description = s.logConflict(field, logValue(entry.field, entry.kept, t), logValue(entry.field, entry.lost, t));
  } else if (entry.event === 'removed') description = s.logRemoved;
  else if (entry.event === 'merged') description = s.logMerged;
  else description = s.logRevived;
  const action = entry.restored ? 'restored' : entry.restorable ? 'setBack' : null;
  return { id: entry.id, heading, description, action };
}

// The hint of a Google Drive place; free space only when the Drive gives both figures.
export function driveHint(space: { used?: number | null; total?: number | null } | null, t: Messages, bytes: (n: number) => string): string {
  const s = t.syncView;
  const used = space?.used;
  const total = space?.total;
  if (typeof used !== 'number' || typeof total !== 'number') return s.driveFolder;
  return `${s.driveFolder} ${s.driveFree(bytes(Math.max(0, total - used)), bytes(total))}`;
}

export function libraryThere(info: PlaceInfo, t: Messages): string {
  const names = info.peers.map((p) => p.name).filter((n) => n !== '');
  return names.length > 0 ? t.syncView.libraryThereFrom(names.join(', ')) : t.syncView.libraryThere;
}
