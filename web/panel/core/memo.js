// A pure function's last answer, kept while it is asked about the same object again: for work
// over a list that is replaced, never changed in place, when it changes.
export function lastAnswer(fn) {
  let asked;
  let answer;
  let answered = false;
  return (arg) => {
    if (!answered || arg !== asked) {
      answer = fn(arg);
      asked = arg;
      answered = true;
    }
    return answer;
  };
}
