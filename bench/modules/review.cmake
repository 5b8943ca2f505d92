# Spaced review over a large library of study sets: the cards and today's
# queue, and the daily review panel with five exam cards.
velora_bench(NAME review SOURCES review_bench.cpp DEPS velora_study_review)
