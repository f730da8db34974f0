import { describe, expect, test } from 'vitest';
import type { Question } from '../confirm';
import type { LeaveGuard } from '../router';
import { formState } from './formState.svelte';

function setup(record: { title: string; tags: string[]; year: number | null }, answer = true) {
  const guards: (LeaveGuard | undefined)[] = [];
  const asked: Question[] = [];
  const form = formState(record, {
    setLeaveGuard: (g) => guards.push(g),
    confirm: async (q) => {
      asked.push(q);
      return answer;
    },
  });
  return { form, guards, asked };
}

describe('form state', () => {
  test('a deep copy: editing it leaves the record alone', () => {
    const record = { title: 'Heat', tags: ['a'], year: 1995 };
    const { form } = setup(record);
    form.value.tags.push('b');
    form.value.title = 'Heat!';
    expect(record).toEqual({ title: 'Heat', tags: ['a'], year: 1995 });
    expect(form.dirty).toBe(true);
  });

  test('dirty follows the JSON text: changing back is clean again', () => {
    const { form } = setup({ title: 'Heat', tags: [], year: null });
    form.value.year = 1995;
    expect(form.dirty).toBe(true);
    form.value.year = null;
    expect(form.dirty).toBe(false);
  });

  test('a number typed that does not read (NaN) is a change, though JSON would write it as null', () => {
    const { form } = setup({ title: 'Heat', tags: [], year: null });
    form.value.year = Number.NaN;
    expect(form.dirty).toBe(true);
    form.value.year = null;
    expect(form.dirty).toBe(false);
  });

  test('reset takes the new record as reference', () => {
    const { form } = setup({ title: 'Heat', tags: [], year: null });
    form.value.title = 'Ronin';
    form.reset({ title: 'Ronin', tags: [], year: 1998 });
    expect(form.dirty).toBe(false);
    expect(form.value.year).toBe(1998);
  });

  test('confirmDiscard asks only when dirty, with the shared texts, and answers what the user chose', async () => {
    const { form, asked } = setup({ title: 'Heat', tags: [], year: null }, false);
    expect(await form.confirmDiscard()).toBe(true);
    expect(asked).toHaveLength(0);
    form.value.title = '';
    expect(await form.confirmDiscard()).toBe(false);
    expect(asked).toEqual([
      { title: 'Discard changes?', message: 'Your changes have not been saved.', confirm: 'Discard', cancel: 'Keep editing', danger: true },
    ]);
  });

  test('the leave guard is registered on creation and removed on dispose', async () => {
    const { form, guards, asked } = setup({ title: 'Heat', tags: [], year: null }, false);
    expect(guards).toHaveLength(1);
    form.value.title = 'x';
    expect(await guards[0]?.()).toBe(false);
    expect(asked).toHaveLength(1);
    form.dispose();
    expect(guards.at(-1)).toBeUndefined();
  });
});
