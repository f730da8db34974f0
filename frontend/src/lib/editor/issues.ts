// Which validation findings belong to a field, a row or a tab, and which banner an editor shows.
import type { Issue } from '../errors';

export function issueAt(issues: readonly Issue[], path: string): Issue | undefined {
  return issues.find((issue) => issue.path === path);
}

export function rowPath(list: string, index: number): string {
  return `${list}[${index}].`;
}

export function cellIssue(issues: readonly Issue[], list: string, index: number, key: string): Issue | undefined {
  return issueAt(issues, `${rowPath(list, index)}${key}`);
}

export function rowHasIssue(issues: readonly Issue[], list: string, index: number): boolean {
  const prefix = rowPath(list, index);
  return issues.some((issue) => issue.path.startsWith(prefix));
}

// Warnings count too: a badge tells where to look, not whether the save failed.
export function countUnder(issues: readonly Issue[], prefixes: readonly string[]): number {
  return issues.filter((issue) => prefixes.some((prefix) => issue.path.startsWith(prefix))).length;
}

export function errorCount(issues: readonly Issue[]): number {
  return issues.filter((issue) => issue.severity === 'error').length;
}

export type Banner =
  | { kind: 'error'; text: string }
  | { kind: 'issues'; count: number }
  | { kind: 'savedWithWarnings' }
  | null;

export function bannerOf(error: string | null | undefined, issues: readonly Issue[], savedWithWarnings: boolean): Banner {
  if (error) return { kind: 'error', text: error };
  const count = errorCount(issues);
  if (count > 0) return { kind: 'issues', count };
  if (savedWithWarnings) return { kind: 'savedWithWarnings' };
  return null;
}
