// The one way from the page to the native core, in either host:
// - the desktop window (origin app://main): commands are same-origin POSTs on the app scheme, events
//   and file drops arrive as calls of functions installed here, images come from thumb://img/;
// - the loopback server (http://127.0.0.1:PORT): the same POSTs, events as Server-Sent Events from
//   /events, images from /thumb/.
// A failed call rejects with the value the core sent: the error record {code, message, issues} or a
// text (unknown command, invalid arguments, refused platform command). This module imports nothing.

export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type DragRecord =
  | { type: 'enter'; paths: string[]; position: { x: number; y: number }; files?: File[] }
  | { type: 'over'; position: { x: number; y: number } }
  | { type: 'drop'; paths: string[]; position: { x: number; y: number }; files?: File[] }
  | { type: 'leave' };

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

type Handler = (event: NativeEvent) => void;

interface Hooks {
  __reelhavenEvent?: (name: string, payload: string) => void;
  __reelhavenDrag?: (record: string) => void;
}

/** True inside the desktop window; false in a browser served by the loopback host. */
export function isWindowHost(): boolean {
  return typeof location !== 'undefined' && location.protocol === 'app:';
}

function commandAddress(cmd: string): string {
  return '/invoke/' + encodeURIComponent(cmd);
}

// The body of a failure: JSON (a text or the error record), or whatever the host wrote.
function failureOf(status: number, text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text === '' ? `the core answered ${status}` : text;
  }
}

async function answer<T>(response: Response): Promise<T> {
  const text = await response.text();
  if (!response.ok) throw failureOf(response.status, text);
  return (text === '' ? null : JSON.parse(text)) as T;
}

async function post<T>(cmd: string, init: RequestInit): Promise<T> {
  let response: Response;
  try {
    response = await fetch(commandAddress(cmd), { method: 'POST', credentials: 'same-origin', ...init });
  } catch (e) {
    throw `the core could not be reached: ${e instanceof Error ? e.message : String(e)}`;
  }
  return answer<T>(response);
}

/** Calls a native command with its argument object (lower-camel-case keys). */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return post<T>(cmd, { headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
}

/** "import_artwork_bytes": the body is the image itself; its arguments travel as request headers. */
export async function invokeBytes<T = unknown>(
  cmd: string,
  body: Blob | ArrayBuffer | Uint8Array,
  headers: Record<string, string>,
): Promise<T> {
  const type = body instanceof Blob && body.type !== '' ? body.type : 'application/octet-stream';
  // The window's scheme handler cannot read a request body backed by a Blob: it gets the bytes.
  const sent = isWindowHost() && body instanceof Blob ? await body.arrayBuffer() : body;
  return post<T>(cmd, { headers: { ...headers, 'Content-Type': type }, body: sent as BodyInit });
}

// ---- events

const handlers = new Map<string, Set<Handler>>();
let nextId = 1;
let source: EventSource | undefined;
const streamed = new Set<string>();

function deliver(event: string, payload: unknown): void {
  for (const handler of [...(handlers.get(event) ?? [])]) {
    try {
      handler({ event, id: nextId++, payload });
    } catch (e) {
      // One failing handler must not keep the event from the others.
      setTimeout(() => {
        throw e;
      });
    }
  }
}

function parsePayload(text: string): unknown {
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function hooks(): Hooks {
  return globalThis as unknown as Hooks;
}

if (typeof window !== 'undefined') {
  // The window host calls these with each native event and each file drag.
  hooks().__reelhavenEvent = (name, payload) => deliver(name, parsePayload(payload));
}

function stream(event: string): void {
  if (isWindowHost() || streamed.has(event) || typeof EventSource === 'undefined') return;
  source ??= new EventSource('/events');
  streamed.add(event);
  source.addEventListener(event, (e) => deliver(event, parsePayload((e as MessageEvent<string>).data)));
}

/** Subscribes to a named native event; resolves to the operation that ends the subscription. */
export async function listen<T = unknown>(event: string, handler: (event: NativeEvent<T>) => void): Promise<() => void> {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  const h = handler as Handler;
  set.add(h);
  stream(event);
  return () => {
    set?.delete(h);
  };
}

// ---- images

/** The base of "thumb" addresses: append "<sha256>.<ext>/<size>/<mode>" or "<sha256>.<ext>/original". */
export function thumbBase(): string {
  return isWindowHost() ? 'thumb://img/' : `${location.origin}/thumb/`;
}

// ---- the window's own services

/** The file open dialog: a path, a list of paths with `multiple`, or null when cancelled. */
export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  if (isWindowHost()) return invoke<string | string[] | null>('plugin:dialog|open', { options });
  // A browser cannot tell the page where a file lies: the path is typed in.
  const typed = typeof prompt === 'function' ? prompt(options.title, options.defaultPath ?? '') : null;
  if (typed === null || typed.trim() === '') return null;
  return options.multiple ? [typed.trim()] : typed.trim();
}

// A bare file name is proposed in the user's documents folder: a browser's prompt would otherwise
// leave it to the program's working folder, and the window's dialog to its last folder.
async function proposedPath(name: string | undefined): Promise<string | undefined> {
  if (name === undefined || name === '' || name.includes('/')) return name;
  try {
    const folder = await invoke<string | null>('documents_folder');
    return folder ? `${folder.replace(/\/+$/, '')}/${name}` : name;
  } catch {
    return name;
  }
}

/** The file save dialog: the chosen path, or null when cancelled. */
export async function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  options = { ...options, defaultPath: await proposedPath(options.defaultPath) };
  if (isWindowHost()) return invoke<string | null>('plugin:dialog|save', { options });
  const typed = typeof prompt === 'function' ? prompt(options.title, options.defaultPath ?? '') : null;
  return typed === null || typed.trim() === '' ? null : typed.trim();
}

/** The light or dark look of the window frame. */
export function setWindowTheme(value: 'dark' | 'light'): Promise<void> {
  return invoke<void>('plugin:window|set_theme', { label: 'main', value });
}

/** The program's version text. */
export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

/** Starts the program again. */
export function restart(): Promise<void> {
  return invoke<void>('plugin:process|restart');
}

export interface UpdateOffer {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

export type UpdateProgress =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** Whether this build has an address to look for updates at, and a key to check them with. */
export function updatesConfigured(): Promise<boolean> {
  return invoke<boolean>('plugin:updater|configured');
}

/** Null when no newer version is offered. */
export function checkUpdate(): Promise<UpdateOffer | null> {
  return invoke<UpdateOffer | null>('plugin:updater|check');
}

let nextChannel = 1;

/** Downloads, verifies and installs the update; its progress comes on an event of this call's own. */
export async function downloadAndInstall(rid: number, onEvent: (progress: UpdateProgress) => void): Promise<void> {
  const channel = `update-progress-${Date.now()}${nextChannel++}`;
  const stop = await listen<UpdateProgress>(channel, (e) => onEvent(e.payload));
  try {
    await invoke<void>('plugin:updater|download_and_install', { rid, onEvent: channel });
  } finally {
    stop();
  }
}

// ---- files dragged onto the page

const dragHandlers = new Set<(record: DragRecord) => void>();
let browserDragInstalled = false;
let windowDragInstalled = false;

function sendDrag(record: DragRecord): void {
  for (const h of [...dragHandlers]) h(record);
}

function physical(e: DragEvent): { x: number; y: number } {
  const ratio = window.devicePixelRatio || 1;
  return { x: Math.round(e.clientX * ratio), y: Math.round(e.clientY * ratio) };
}

function installBrowserDrag(): void {
  if (browserDragInstalled || typeof window === 'undefined') return;
  browserDragInstalled = true;
  let depth = 0;
  const hasFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files');
  window.addEventListener('dragenter', (e) => {
    if (!hasFiles(e)) return;
    if (depth++ === 0) sendDrag({ type: 'enter', paths: [], position: physical(e) });
  });
  window.addEventListener('dragover', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault(); // keeps the browser from opening the file in place of the page
    sendDrag({ type: 'over', position: physical(e) });
  });
  window.addEventListener('dragleave', (e) => {
    if (!hasFiles(e)) return;
    if (--depth <= 0) {
      depth = 0;
      sendDrag({ type: 'leave' });
    }
  });
  window.addEventListener('drop', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    depth = 0;
    // A browser gives the files but never their paths; views may send the bytes instead.
    sendDrag({ type: 'drop', paths: [], position: physical(e), files: [...(e.dataTransfer?.files ?? [])] });
  });
}

/** Files dragged over the page: enter, over, drop (paths in order) and leave; positions in physical pixels. */
export function onDragDrop(handler: (record: DragRecord) => void): () => void {
  dragHandlers.add(handler);
  if (isWindowHost()) {
    if (!windowDragInstalled) {
      windowDragInstalled = true;
      hooks().__reelhavenDrag = (text) => sendDrag(JSON.parse(text) as DragRecord);
      // The page only sees the drop for its own feedback; the window must not open the file.
      window.addEventListener('dragover', (e) => e.preventDefault());
      window.addEventListener('drop', (e) => e.preventDefault());
    }
  } else {
    installBrowserDrag();
  }
  return () => {
    dragHandlers.delete(handler);
  };
}
