// How every failure becomes a text, and how validation findings reach the fields.
import { get } from 'svelte/store';
import { i18n } from './i18n';

export type IssueCode =
  | 'required'
  | 'out_of_range'
  | 'invalid_format'
  | 'invalid_checksum'
  | 'duplicate'
  | 'inconsistent'
  | 'unknown_reference';

export interface Issue {
  path: string;
  code: IssueCode;
  severity: 'error' | 'warning';
}

export interface CommandError {
  code: string;
  message: string;
  issues: Issue[];
}

export function isCommandError(value: unknown): value is CommandError {
  return typeof value === 'object' && value !== null && 'code' in value && 'message' in value;
}

// Codes whose native message carries the words of a source or an extension, worth showing as they are.
const ownWords = new Set(['source.failed', 'extension.refused']);

export function errorText(failure: unknown, errors: Readonly<Record<string, string>>): string {
  if (isCommandError(failure)) {
    const message = typeof failure.message === 'string' ? failure.message.trim() : '';
    if (ownWords.has(failure.code) && message !== '') return failure.message;
    const entry = Object.hasOwn(errors, failure.code) ? errors[failure.code] : undefined;
    if (typeof entry === 'string' && failure.code !== 'generic') return entry;
  }
  return errors.generic ?? '';
}

export function errorMessage(failure: unknown): string {
  return errorText(failure, get(i18n.t).errors);
}

// For codes held outside a rejection (sync status, library status, extension events).
export function codeFailure(code: string): CommandError {
  return { code, message: '', issues: [] };
}

export function issuesOf(failure: unknown): Issue[] {
  if (!isCommandError(failure) || !Array.isArray(failure.issues)) return [];
  return failure.issues;
}

export function fieldIssue(issues: readonly Issue[], path: string): Issue | undefined {
  return issues.find((issue) => issue.path === path);
}

// A dialog that edits one element of a list matches findings on any element of that list.
export function withoutListPrefix(issues: readonly Issue[], list: string): Issue[] {
  const prefix = new RegExp(`^${list.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\[\\d+\\]\\.`);
  return issues.map((issue) => ({ ...issue, path: issue.path.replace(prefix, '') }));
}
