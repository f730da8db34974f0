// The state of one editor's form: a copy to edit in place, whether it changed, and the guard
// that asks before the changes are lost.
import { get } from 'svelte/store';
import { askConfirm, type Question } from '../confirm';
import { i18n } from '../i18n';
import { router, type LeaveGuard } from '../router';

export interface FormStateOptions {
  setLeaveGuard?: (guard: LeaveGuard | undefined) => void;
  confirm?: (question: Question) => Promise<boolean>;
}

// JSON round trip: records are plain JSON, and the copy must share nothing with the original.
function copy<T>(record: T): T {
  return JSON.parse(JSON.stringify(record)) as T;
}

// A number that could not be read (NaN) would read as null in JSON: it counts as a change.
function keepUnread(_key: string, value: unknown): unknown {
  return typeof value === 'number' && Number.isNaN(value) ? { unread: true } : value;
}

export class FormState<T> {
  value: T = $state() as T;
  private reference = $state('');
  readonly dirty: boolean = $derived(JSON.stringify(this.value, keepUnread) !== this.reference);
  private readonly setGuard: (guard: LeaveGuard | undefined) => void;
  private readonly confirm: (question: Question) => Promise<boolean>;

  constructor(record: T, options: FormStateOptions = {}) {
    this.setGuard = options.setLeaveGuard ?? ((guard) => router().setLeaveGuard(guard));
    this.confirm = options.confirm ?? askConfirm;
    this.reset(record);
    this.setGuard(() => this.confirmDiscard());
  }

  reset(record: T): void {
    this.reference = JSON.stringify(record);
    this.value = copy(record);
  }

  confirmDiscard(): Promise<boolean> {
    if (!this.dirty) return Promise.resolve(true);
    const t = get(i18n.t).common;
    return this.confirm({
      title: t.discardTitle,
      message: t.discardMessage,
      confirm: t.discard,
      cancel: t.keepEditing,
      danger: true,
    });
  }

  dispose(): void {
    this.setGuard(undefined);
  }
}

export function formState<T>(record: T, options?: FormStateOptions): FormState<T> {
  return new FormState(record, options);
}
