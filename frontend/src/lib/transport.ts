// The one way to the native core, in either host: the desktop window's message bridge, or the
// loopback server's HTTP endpoints. Minimal form; the hosts own the details.

export interface NativeEvent<T = unknown> {
  event: string;
  payload: T;
}

type Handler = (event: NativeEvent) => void;

interface WebkitBridge {
  messageHandlers?: { invoke?: { postMessage(message: unknown): Promise<unknown> } };
}

function bridge(): WebkitBridge['messageHandlers'] | undefined {
  const w = globalThis as unknown as { webkit?: WebkitBridge };
  return w.webkit?.messageHandlers?.invoke ? w.webkit.messageHandlers : undefined;
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handlers = bridge();
  if (handlers?.invoke) {
    try {
      return (await handlers.invoke.postMessage({ cmd, args })) as T;
    } catch (e) {
      // The bridge rejects with an Error whose message is the failure's JSON text or a plain text.
      throw parseFailure(e instanceof Error ? e.message : String(e));
    }
  }
  const response = await fetch(`./invoke/${cmd}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
    credentials: 'same-origin',
  });
  const text = await response.text();
  if (!response.ok) throw parseFailure(text);
  return (text === '' ? null : JSON.parse(text)) as T;
}

// "import_artwork_bytes": the body is the image itself, its arguments travel as headers.
export async function invokeBytes<T = unknown>(
  cmd: string,
  body: Blob | ArrayBuffer | Uint8Array,
  headers: Record<string, string>,
): Promise<T> {
  const response = await fetch(`./invoke/${cmd}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/octet-stream', ...headers },
    body: body as BodyInit,
    credentials: 'same-origin',
  });
  const text = await response.text();
  if (!response.ok) throw parseFailure(text);
  return (text === '' ? null : JSON.parse(text)) as T;
}

function parseFailure(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

const handlers = new Map<string, Set<Handler>>();
let source: EventSource | undefined;

function dispatch(event: string, payload: unknown): void {
  for (const handler of handlers.get(event) ?? []) handler({ event, payload });
}

// The window host calls this with each event.
(globalThis as unknown as { __appEvent?: (name: string, payload: unknown) => void }).__appEvent = dispatch;

export async function listen<T = unknown>(event: string, handler: (event: NativeEvent<T>) => void): Promise<() => void> {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
    if (!bridge() && typeof EventSource !== 'undefined') {
      source ??= new EventSource('./events');
      source.addEventListener(event, (e) => {
        const data = (e as MessageEvent<string>).data;
        dispatch(event, data === '' ? null : JSON.parse(data));
      });
    }
  }
  const h = handler as Handler;
  set.add(h);
  return () => {
    set.delete(h);
  };
}

export function thumbBase(): string {
  return bridge() ? 'thumb://img/' : './thumb/';
}
