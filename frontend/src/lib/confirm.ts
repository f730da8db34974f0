// One confirmation question at a time; a new question answers the pending one with false.
import { writable, type Readable } from 'svelte/store';

export interface Question {
  title: string;
  message: string;
  confirm: string;
  cancel: string;
  danger?: boolean;
}

interface Pending extends Question {
  answer(value: boolean): void;
}

const pending = writable<Pending | null>(null);
let current: Pending | null = null;

export const confirmQuestion: Readable<Pending | null> = { subscribe: pending.subscribe };

export function askConfirm(question: Question): Promise<boolean> {
  current?.answer(false);
  return new Promise<boolean>((resolve) => {
    const entry: Pending = {
      ...question,
      answer(value: boolean) {
        if (current !== entry) return;
        current = null;
        pending.set(null);
        resolve(value);
      },
    };
    current = entry;
    pending.set(entry);
  });
}
