// What the sections that write or read a whole-library archive share: the task under way with the
// outcome of the last one, and the steps that put an archive in place of the open library.
import { askConfirm, type Question } from '../../lib/confirm';
import { formatDate } from '../../lib/i18n/format';
import { router } from '../../lib/router';
import { libraryFilter } from '../../lib/stores/libraryFilter';
import { referenceStore } from '../../lib/stores/reference';
import { openDialog, type DialogFilter } from '../../lib/transport';
import type { UiLanguage } from '../../lib/types';
import { count, createdTime, type ManifestSummary } from './backup';
import type { Outcome } from './export/TaskStatus.svelte';

// One task at a time: its status text while it runs, then what came of it; a failure ends in the outcome.
export class ArchiveTask {
  busy: string | null = $state(null);
  outcome: Outcome | null = $state(null);
  private readonly failed: (reason: unknown) => Outcome;

  constructor(failed: (reason: unknown) => Outcome) {
    this.failed = failed;
  }

  async run<T>(status: string, command: () => Promise<T>): Promise<T | null> {
    this.busy = status;
    try {
      return await command();
    } catch (reason) {
      this.outcome = this.failed(reason);
      return null;
    } finally {
      this.busy = null;
    }
  }

  // Ask where to write, then write there. Null when the dialog was closed, another task started
  // while it was open, or the writing failed.
  async toFile<T>(
    where: () => Promise<string | null>,
    status: string,
    write: (path: string) => Promise<T>,
  ): Promise<{ path: string; written: T } | null> {
    if (this.busy) return null;
    const path = await where();
    if (!path || this.busy) return null;
    this.outcome = null;
    const written = await this.run(status, () => write(path));
    return written === null ? null : { path, written };
  }

  // Choose an archive, read it, ask, then put it in place of the open library and reopen every view.
  replaceFrom<S, R>(steps: ArchiveReplace<S, R>): Promise<R | null> {
    return replaceFromArchive({
      busy: () => this.busy !== null,
      pick: () => pickArchive(steps.title, steps.filters),
      read: (path) => this.run(steps.reading, () => steps.read(path)),
      ask: (summary) => askConfirm(replaceQuestion(steps.question(summary))),
      replace: (path) => {
        this.outcome = null;
        return this.run(steps.replacing, () => steps.replace(path));
      },
      reopen: reopenLibrary,
    });
  }
}

export interface ArchiveReplace<S, R> {
  // The open dialog's title and filters.
  title: string;
  filters: DialogFilter[];
  reading: string;
  read: (path: string) => Promise<S>;
  question: (summary: S) => ReplaceAsk;
  replacing: string;
  replace: (path: string) => Promise<R>;
}

// The texts of a section that asks before replacing the library.
export interface ReplaceTexts {
  confirmTitle: string;
  confirmMessage: (date: string, works: number, editions: number, images: number) => string;
  confirm: string;
}

export interface ReplaceAsk {
  texts: ReplaceTexts;
  cancel: string;
  // When the archive was made, as its summary gives it.
  at: ManifestSummary['createdAt'];
  holds: { works?: number; editions?: number; images?: number };
  locale: UiLanguage;
}

// The question asked before the open library is replaced: what the archive holds and when it was made.
export function replaceQuestion({ texts, cancel, at, holds, locale }: ReplaceAsk): Question {
  const ms = createdTime(at);
  return {
    title: texts.confirmTitle,
    message: texts.confirmMessage(
      ms === null ? '' : formatDate(ms, locale, 'longShort'),
      count(holds.works),
      count(holds.editions),
      count(holds.images),
    ),
    confirm: texts.confirm,
    cancel,
    danger: true,
  };
}

export interface ReplaceSteps<S, R> {
  // True while another task runs: a dialog that closes then starts nothing.
  busy: () => boolean;
  pick: () => Promise<string | null>;
  read: (path: string) => Promise<S | null>;
  ask: (summary: S) => Promise<boolean>;
  replace: (path: string) => Promise<R | null>;
  reopen: () => Promise<void>;
}

// Choose an archive, read what it holds, ask, then put it in place of the open library.
// Null when any step stops: nothing chosen, unreadable, declined, busy meanwhile, or failed.
export async function replaceFromArchive<S, R>(steps: ReplaceSteps<S, R>): Promise<R | null> {
  if (steps.busy()) return null;
  const path = await steps.pick();
  if (!path || steps.busy()) return null;
  const summary = await steps.read(path);
  if (!summary) return null;
  const sure = await steps.ask(summary);
  if (!sure || steps.busy()) return null;
  const replaced = await steps.replace(path);
  if (!replaced) return null;
  await steps.reopen();
  return replaced;
}

// What is said once the library was replaced: the line, then where the previous one was kept aside.
export function replacedOutcome(
  line: string,
  previous: string | null | undefined,
  keptIn: (folder: string) => string,
): Outcome {
  return { lines: [line], detail: previous ? keptIn(previous) : null, error: false };
}

// One archive file to read, or null when the dialog was closed.
export async function pickArchive(title: string, filters: DialogFilter[]): Promise<string | null> {
  const chosen = await openDialog({ title, multiple: false, directory: false, filters });
  return typeof chosen === 'string' ? chosen : null;
}

// Another library is now the open one: every view starts again from it.
export async function reopenLibrary(): Promise<void> {
  await referenceStore.load().catch((e) => console.warn('reference data unavailable', e));
  libraryFilter.clear();
  router().libraryChanged();
}
