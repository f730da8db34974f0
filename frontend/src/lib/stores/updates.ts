// Updates of the program: the check, the offer, the download with its progress, then the restart.
// Nothing of it is kept between page loads.
import { get, writable, type Readable } from 'svelte/store';
import { checkUpdate, downloadAndInstall, restart, updatesConfigured, type UpdateOffer, type UpdateProgress } from '../transport';

export type UpdatePhase = 'idle' | 'checking' | 'available' | 'latest' | 'failed' | 'installing';

export interface UpdateState {
  state: UpdatePhase;
  update: UpdateOffer | null;
  progress: number | null;
  dismissed: boolean;
  installFailed: boolean;
  // Whether this build can look for updates at all; null until known.
  configured: boolean | null;
}

export interface UpdateDeps {
  // Without it, or when the host does not answer it, updates are taken as set up.
  configured?: () => Promise<boolean>;
  check: () => Promise<UpdateOffer | null>;
  downloadAndInstall: (rid: number, onEvent: (p: UpdateProgress) => void) => Promise<void>;
  restart: () => Promise<void>;
  warn: (message: string, detail: unknown) => void;
}

export const initialUpdates = (): UpdateState => ({
  state: 'idle',
  update: null,
  progress: null,
  dismissed: false,
  installFailed: false,
  configured: null,
});

export function makeUpdateStore(deps: UpdateDeps) {
  const state = writable<UpdateState>(initialUpdates());
  const patch = (p: Partial<UpdateState>) => state.update((s) => ({ ...s, ...p }));

  let asked: Promise<boolean> | null = null;
  // Asked once per page load: a build without an address for updates never checks, and says so.
  async function learn(): Promise<boolean> {
    asked ??= deps.configured ? deps.configured().then((c) => c !== false, () => true) : Promise.resolve(true);
    const configured = await asked;
    if (get(state).configured !== configured) patch({ configured });
    return configured;
  }

  async function check(silent = false): Promise<void> {
    const now = get(state).state;
    if (now === 'checking' || now === 'installing') return;
    patch({ state: 'checking' });
    const known = get(state).configured ?? (deps.configured ? await learn() : true);
    if (!known) {
      patch({ state: now });
      return;
    }
    try {
      const update = await deps.check();
      patch({ update: update ?? null, state: update ? 'available' : 'latest', dismissed: false, installFailed: false });
    } catch (failure) {
      deps.warn('could not look for updates', failure);
      patch({ state: silent ? 'idle' : 'failed' });
    }
  }

  async function install(): Promise<void> {
    const s = get(state);
    if (!s.update || s.state === 'installing') return;
    patch({ state: 'installing', installFailed: false, progress: 0 });
    let expected = 0;
    let received = 0;
    try {
      await deps.downloadAndInstall(s.update.rid, (p) => {
        if (p.event === 'Started') {
          expected = p.data.contentLength ?? 0;
          // An unknown size shows no percentage.
          patch({ progress: expected > 0 ? 0 : null });
        } else if (p.event === 'Progress') {
          received += p.data.chunkLength;
          patch({ progress: expected > 0 ? Math.min(1, received / expected) : null });
        } else {
          patch({ progress: 1 });
        }
      });
      await deps.restart();
    } catch (failure) {
      deps.warn('could not install the update', failure);
      patch({ state: 'available', installFailed: true });
    }
  }

  return {
    subscribe: state.subscribe as Readable<UpdateState>['subscribe'],
    check,
    install,
    learn,
    dismiss: () => patch({ dismissed: true }),
  };
}

export const updateStore = makeUpdateStore({
  configured: updatesConfigured,
  check: checkUpdate,
  downloadAndInstall,
  restart,
  warn: (message, detail) => console.warn(message, detail),
});

// Whether the offer in the corner shows.
export function offerShown(s: UpdateState): boolean {
  return (s.state === 'available' && s.update !== null && !s.dismissed) || s.state === 'installing';
}

export interface AutomaticCheckDeps {
  // Calls back with (start checks done, welcome open) on every change.
  watch: (on: (checksDone: boolean, welcomeOpen: boolean) => void) => () => void;
  checkUpdates: () => boolean;
  check: () => void;
  delay?: number;
  setTimer?: (fn: () => void, ms: number) => unknown;
}

// Once per page load: 3 s after the start checks passed with the welcome closed (or after it
// closes), if the setting holds at that moment.
export function scheduleAutomaticCheck(deps: AutomaticCheckDeps): () => void {
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  let scheduled = false;
  let stop: (() => void) | null = null;
  stop = deps.watch((checksDone, welcomeOpen) => {
    if (scheduled || !checksDone || welcomeOpen) return;
    scheduled = true;
    setTimer(() => {
      if (deps.checkUpdates()) deps.check();
    }, deps.delay ?? 3000);
    queueMicrotask(() => stop?.());
  });
  return () => stop?.();
}
