// A route whose screen has not been built yet: its title, nothing else.
export function EmptyScreen({ title }: { title: string }) {
  return (
    <section aria-labelledby="screen-title" className="flex flex-col gap-2">
      <h1 id="screen-title" className="text-2xl font-bold">
        {title}
      </h1>
    </section>
  );
}
