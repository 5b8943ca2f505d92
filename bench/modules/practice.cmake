# The quiz game and the written answers: a choice to the next question in a
# long run, and a keystroke among many cards.
velora_bench(NAME practice SOURCES practice_bench.cpp DEPS velora_study_practice velora_quiz_game)
