import { expect, test } from 'vitest';
import { bulkChange, changesSomething, type BulkForm } from './bulk';

const empty: BulkForm = { category: { keep: true }, addTagIds: [], removeTagIds: [], addGenreIds: [], removeGenreIds: [] };

test.each([
  { name: 'nothing chosen', form: empty, setCategory: false, categoryId: null, changes: false },
  { name: '"No category"', form: { ...empty, category: { keep: false, categoryId: null } }, setCategory: true, categoryId: null, changes: true },
  { name: 'a category', form: { ...empty, category: { keep: false, categoryId: 'c1' } }, setCategory: true, categoryId: 'c1', changes: true },
  { name: 'a tag only', form: { ...empty, addTagIds: ['t1'] }, setCategory: false, categoryId: null, changes: true },
  { name: 'a genre removed', form: { ...empty, removeGenreIds: ['g1'] }, setCategory: false, categoryId: null, changes: true },
] satisfies { name: string; form: BulkForm; setCategory: boolean; categoryId: string | null; changes: boolean }[])(
  '$name',
  ({ form, setCategory, categoryId, changes }) => {
    const change = bulkChange(form);
    expect(change.setCategory).toBe(setCategory);
    expect(change.categoryId).toBe(categoryId);
    expect(changesSomething(form)).toBe(changes);
  },
);

test('the lists are copies: editing the form after sending does not touch the sent change', () => {
  const form: BulkForm = { ...empty, addTagIds: ['t1'] };
  const change = bulkChange(form);
  form.addTagIds.push('t2');
  expect(change.addTagIds).toEqual(['t1']);
});
